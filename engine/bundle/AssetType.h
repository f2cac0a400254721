#pragma once
// What a load from a bundle or the built-in resources asks for, and the C++ type it answers with:
//
//   Texture2D        a texture entry
//   Sprite           the first sprite of the sprite sheet of that name, or a sprite over the whole texture
//   AudioClip        an audio clip entry
//   TextAsset        a text or bytes entry
//   TemplateAsset    an object template entry
//   Font             a font entry
//   AssetBundleManifest  the manifest entry of a folder's manifest bundle
namespace engine {

class AssetBundleManifest;
class AudioClip;
class Font;
class Sprite;
class TemplateAsset;
class TextAsset;
class Texture2D;

enum class AssetType { Texture2D, Sprite, AudioClip, TextAsset, Template, Font, Manifest };

template <class T> struct AssetTypeOf;
template <> struct AssetTypeOf<Texture2D> { static constexpr AssetType value = AssetType::Texture2D; };
template <> struct AssetTypeOf<Sprite> { static constexpr AssetType value = AssetType::Sprite; };
template <> struct AssetTypeOf<AudioClip> { static constexpr AssetType value = AssetType::AudioClip; };
template <> struct AssetTypeOf<TextAsset> { static constexpr AssetType value = AssetType::TextAsset; };
template <> struct AssetTypeOf<TemplateAsset> { static constexpr AssetType value = AssetType::Template; };
template <> struct AssetTypeOf<Font> { static constexpr AssetType value = AssetType::Font; };
template <> struct AssetTypeOf<AssetBundleManifest> { static constexpr AssetType value = AssetType::Manifest; };

} // namespace engine
