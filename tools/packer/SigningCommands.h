#pragma once
// The subcommands around the game-logic module: keygen (the signing key pair), sign (detached signatures)
// and metadata (the metadata images of the core libraries). They use the hot-code runtime's own key, signature
// and image code, so what the packer writes is exactly what the player checks.
#include "tools/packer/ContentCommands.h"

namespace packer {

Command AddKeygenCommand(CLI::App& packer, const tools::Report& report);
Command AddSignCommand(CLI::App& packer, const tools::Report& report);
Command AddMetadataCommand(CLI::App& packer, const tools::Report& report);

} // namespace packer
