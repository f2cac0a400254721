#pragma once
// The private key file packer keygen writes (64 hexadecimal digits and a line break), as the signing
// subcommands read it.
#include "engine/hotcode/Signature.h"

#include <filesystem>
#include <optional>
#include <string>

namespace packer {

// nullopt with *error when the file is unreadable or holds no private key.
std::optional<engine::PrivateKey> ReadPrivateKeyFile(const std::filesystem::path& file, std::string* error);

} // namespace packer
