/*
 * Checks how two XML formats, PEX and plist, are turned into one particle configuration record.
 * Text comes either from fixture files, through Read, or from short strings wrapped by the Pex,
 * Plist and Entry helpers. A parser returns a result that holds a configuration or an error, so
 * tests look at ok() before they call config(). Tables of cases cover values from known files,
 * unit and sign conversions, defaults, and malformed text, which must fail as a whole.
 */
#include "runtime/kit/particles/PexConfig.h"
#include "runtime/kit/particles/PlistConfig.h"
#include "tests/common/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace resident;

namespace {

// RESIDENT_FIXTURES_DIR is a macro that has to be defined when this test is compiled.
const std::filesystem::path kFixtures = std::filesystem::path(RESIDENT_FIXTURES_DIR) / "particles";
// An absolute tolerance, used for angles that went from degrees to radians; values taken over as
// written are compared with EXPECT_FLOAT_EQ or exactly.
constexpr float kTolerance = 1e-5f;

// Binary mode hands the parser the bytes as they are on disk. A file that cannot be opened gives
// an empty string, which the parsers then report as not well-formed.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Chooses the parser by extension alone, with the letter case significant: ".pex" goes to the PEX
// parser and anything else to the plist one, so callers filter out other files first.
ParticleConfigResult Read(const std::filesystem::path& path) {
    std::string text = ReadFile(path);
    return path.extension() == ".pex" ? PexConfig::ParsePexConfig(text) : PlistConfig::ParsePlistConfig(text);
}

// Adds the root element only. The elements go in unescaped, which lets the malformed cases put
// comments, stray text or broken values inside an otherwise valid root.
std::string Pex(const std::string& elements) {
    return "<particleEmitterConfig>" + elements + "</particleEmitterConfig>";
}
// Wraps the entries in the declaration, document type and plist/dict path, so a case built with it
// fails or passes on its entries and not on its frame.
std::string Plist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
           entries + "</dict></plist>";
}
// The value is put in a real element whatever it holds. The parser goes by the text and not by the
// element's name, as the cases with string and integer elements show.
std::string Entry(const std::string& key, const std::string& value) {
    return "<key>" + key + "</key><real>" + value + "</real>";
}

// EXPECT_TRUE records a failure and goes on, so a failed result needs something to return:
// config() would throw on it. The static default record serves for that. On success the reference
// points into the result, so with a temporary argument it may be used only within the same full
// expression, as in EXPECT_EQ(Ok(...), ...).
const Particle2DConfig& Ok(const ParticleConfigResult& result) {
    EXPECT_TRUE(result.ok()) << result.error();
    static const Particle2DConfig defaults;
    return result.ok() ? result.config() : defaults;
}

TEST(ParticleDescriptionTest, ReadsEveryFixtureFile) {
    REQUIRE_FIXTURES(kFixtures);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        auto extension = entry.path().extension();
        if (extension != ".pex" && extension != ".plist")
            continue;
        ++files;
        auto result = Read(entry.path());
        // The streamed operands run only when the check fails, so error() is read from failed
        // results alone.
        EXPECT_TRUE(result.ok()) << entry.path().filename() << ": " << result.error();
    }
    // The eight files named in FixtureValues are the least to expect; without this check an empty
    // directory would pass.
    EXPECT_GE(files, 8);
}

// Pairs a file with checks on chosen fields. A field that a check leaves out is not verified for
// that file.
struct FixtureCase {
    const char* file;
    std::function<void(const Particle2DConfig&)> check;
};

TEST(ParticleDescriptionTest, FixtureValues) {
    REQUIRE_FIXTURES(kFixtures);
    const std::vector<FixtureCase> cases = {
        {"sun.pex",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "sun_particle.png");
             EXPECT_EQ(c.emitterType, EmitterType::GRAVITY);
             EXPECT_EQ(c.maxParticles, 600);
             EXPECT_FLOAT_EQ(c.lifespanVariance, 0.7f);
             EXPECT_NEAR(c.emitAngleVariance, -6.2831855f, kTolerance); // 360 degrees, the other way round
             EXPECT_FLOAT_EQ(c.radialAcceleration, -380);
             EXPECT_FLOAT_EQ(c.tangentialAcceleration, -140);
             // All four channels are compared exactly, with no tolerance, here and in the other
             // whole-colour checks.
             EXPECT_EQ(c.startColor, (engine::Color{1, 0, 0, 1}));
             EXPECT_EQ(c.endColor, (engine::Color{1, 1, 0, 1}));
             EXPECT_FLOAT_EQ(c.endSizeVariance, 5); // written "FinishParticleSizeVariance"
             EXPECT_FLOAT_EQ(c.emitterXVariance, 7);
             EXPECT_FLOAT_EQ(c.defaultDuration, -1);
             EXPECT_TRUE(c.isLooop);
         }},
        {"jellyfish.pex",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "jellyfish_particle.png");
             // The sign is turned during conversion: 224.38 * pi / 180 = 3.9161698 comes back
             // negative.
             EXPECT_NEAR(c.emitAngle, -3.9161698f, kTolerance); // 224.38 degrees
             EXPECT_FLOAT_EQ(c.gravityY, -1400);
             EXPECT_FLOAT_EQ(c.lifespan, 0.7f);
             EXPECT_FLOAT_EQ(c.endSize, 138.11f);
             EXPECT_EQ(c.startColor, (engine::Color{0.15f, 0.06f, 1, 1}));
             EXPECT_EQ(c.endColor, (engine::Color{0, 0.14f, 0.23f, 0}));
             EXPECT_FLOAT_EQ(c.minRadiusVariance, 0); // not in the file: the default stays
         }},
        {"waterfall.pex",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "particleTexture.png"); // its own letter case; the embedded image is not read
             EXPECT_EQ(c.maxParticles, 1407);
             EXPECT_FLOAT_EQ(c.gravityY, 907.89f);
             EXPECT_FLOAT_EQ(c.lifespan, 1.8879f);
             EXPECT_FLOAT_EQ(c.emitterXVariance, 94);
             EXPECT_FLOAT_EQ(c.radialAccelerationVariance, 26);
         }},
        {"heart.pex",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "heart.png");
             EXPECT_EQ(c.emitterType, EmitterType::RADIAL);
             EXPECT_EQ(c.maxParticles, 1223);
             EXPECT_FLOAT_EQ(c.maxRadius, 180);
             EXPECT_NEAR(c.rotatePerSecondVariance, 2.6869344f, kTolerance); // 153.95 degrees, not turned
             // -1.5707964 is a quarter turn, so the file's angle is 90 degrees before the sign is
             // turned.
             EXPECT_NEAR(c.emitAngle, -1.5707964f, kTolerance);
             EXPECT_FLOAT_EQ(c.tangentialAccelerationVariance, 61.83f);
             EXPECT_EQ(c.endColorVariance, (engine::Color{0.15f, 0.70f, 0.40f, 0.03f}));
         }},
        {"SpookyPeas.plist",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "PeasTexture.png");
             EXPECT_EQ(c.emitterType, EmitterType::RADIAL);
             EXPECT_EQ(c.maxParticles, 1000);
             // A plist angle is mirrored first and turned second: 90 becomes 360 - 90 = 270
             // degrees and then -270, or -4.712389 radians. The same 90 in a PEX file gives
             // -1.5707964.
             EXPECT_NEAR(c.emitAngle, -4.712389f, kTolerance);          // (360 - 90) degrees, turned
             EXPECT_NEAR(c.emitAngleVariance, -6.2831855f, kTolerance); // a variance is not mirrored
             // Rotation per second keeps its sign in this format too; it is neither mirrored nor
             // turned.
             EXPECT_NEAR(c.rotatePerSecond, 1.2814207f, kTolerance);
             EXPECT_FLOAT_EQ(c.maxRadius, 192.63f);
             EXPECT_FLOAT_EQ(c.endSize, 0);
             EXPECT_EQ(c.startColor, (engine::Color{0, 0, 1, 0}));
             EXPECT_EQ(c.startColorVariance, (engine::Color{1, 1, 1, 0}));
         }},
        {"Upsidedown.plist",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "Upsidedown.png");
             EXPECT_NEAR(c.emitAngle, -3.6128316f, kTolerance); // (360 - 153) degrees
             EXPECT_EQ(c.maxParticles, 206);
             EXPECT_FLOAT_EQ(c.lifespan, 3);
             EXPECT_FLOAT_EQ(c.gravityY, 1.6f);
             EXPECT_FLOAT_EQ(c.speed, 77);
         }},
        {"ButterFlyYFlipped.plist",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "butterfly.png");
             // An angle of 0 becomes a full negative turn rather than 0, since the mirrored value
             // is not reduced to less than 360.
             EXPECT_NEAR(c.emitAngle, -6.2831855f, kTolerance);        // (360 - 0) degrees
             EXPECT_NEAR(c.emitAngleVariance, 6.2831855f, kTolerance); // -360 degrees
             EXPECT_FLOAT_EQ(c.gravityY, -434.21f);
             EXPECT_EQ(c.maxParticles, 197);
             EXPECT_FLOAT_EQ(c.lifespan, 10);
             EXPECT_FLOAT_EQ(c.tangentialAcceleration, 92.11f);
             EXPECT_FLOAT_EQ(c.emitterXVariance, 167);
             EXPECT_FLOAT_EQ(c.startColor.r, 0.9999960064888f);
         }},
        {"hyperflash.plist",
         [](const Particle2DConfig& c) {
             EXPECT_EQ(c.textureName, "hyperflash.png");
             EXPECT_EQ(c.emitterType, EmitterType::RADIAL);
             EXPECT_FLOAT_EQ(c.defaultDuration, 0.2f);
             EXPECT_TRUE(c.isLooop); // a positive duration leaves looping, the default, alone
             EXPECT_FLOAT_EQ(c.lifespan, 0.1886973f);
             EXPECT_EQ(c.maxParticles, 10);
             EXPECT_FLOAT_EQ(c.startColorVariance.a, 0.2363014f);
             // 5.5268697 radians are about 316.67 degrees, so the angle before mirroring is about
             // 43.33.
             EXPECT_NEAR(c.emitAngle, -5.5268697f, kTolerance);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto result = Read(kFixtures / c.file);
        // Fatal, because config() below would throw on a failed result. It ends the whole test, so
        // the files after a failing one are not checked in that run.
        ASSERT_TRUE(result.ok()) << result.error();
        c.check(result.config());
    }
}

TEST(ParticleDescriptionTest, SettingsNotNamedKeepTheirDefaults) {
    // Whole records are compared, so a setting changed by accident shows up without being listed.
    // An empty root or dict is valid input and yields the defaults.
    EXPECT_EQ(Ok(PexConfig::ParsePexConfig(Pex(""))), Particle2DConfig{});
    EXPECT_EQ(Ok(PlistConfig::ParsePlistConfig(Plist(""))), Particle2DConfig{});
    // The expected record differs from the defaults in speed alone. The passed-over entries carry
    // no value attribute, a word or a boolean, which would be errors under a known name.
    Particle2DConfig expected;
    expected.speed = 5;
    // Unknown elements and keys are passed over, their values unread.
    EXPECT_EQ(Ok(PexConfig::ParsePexConfig(Pex("<speed value='5'/><blendFuncSource/><gravityx value='9'/>"))),
              expected);
    // An unknown key still uses up the element after it, so the speed entry that follows is paired
    // correctly.
    EXPECT_EQ(
        Ok(PlistConfig::ParsePlistConfig(Plist("<key>configName</key><string>x</string><key>absolutePosition</key>"
                                               "<false/>" +
                                               Entry("speed", "5")))),
        expected);
}

// The result is parsed while the table is being built, before the loop names the case, so an
// exception thrown by a parser would not carry the case's name.
struct ConversionCase {
    const char* what;
    ParticleConfigResult result;
    std::function<void(const Particle2DConfig&)> check;
};

// Shows the angle rules side by side. A PEX angle of 90 is only turned, giving -1.5707964; a plist
// angle or rotation is first taken from 360, giving -4.712389. Variances are turned but not
// mirrored, and rotation per second is converted with its sign kept.
TEST(ParticleDescriptionTest, Conversions) {
    auto pex = [](const std::string& elements) { return PexConfig::ParsePexConfig(Pex(elements)); };
    auto plist = [](const std::string& entries) { return PlistConfig::ParsePlistConfig(Plist(entries)); };
    // Lifespans of 0 and -3 both come back as 0.01, so the emitter's rate, slots over lifespan,
    // stays finite. Slot counts round down, 12.7 to 12 and -1.5 to -2, while the emitter type is
    // cut toward zero, 1.9 to 1. A count too large for an int stops at 2147483647.
    const std::vector<ConversionCase> cases = {
        {"pex angle 90", pex("<angle value='90'/>"), [](auto& c) { EXPECT_FLOAT_EQ(c.emitAngle, -1.5707964f); }},
        {"plist angle 90", plist(Entry("angle", "90")), [](auto& c) { EXPECT_FLOAT_EQ(c.emitAngle, -4.712389f); }},
        {"plist rotation start and end mirrored", plist(Entry("rotationStart", "90") + Entry("rotationEnd", "360")),
         [](auto& c) {
             EXPECT_FLOAT_EQ(c.startRotation, -4.712389f);
             // 360 - 360 = 0, so a full turn ends as no rotation.
             EXPECT_FLOAT_EQ(c.endRotation, 0);
         }},
        {"plist variances not mirrored", plist(Entry("rotationStartVariance", "90") + Entry("angleVariance", "90")),
         [](auto& c) {
             EXPECT_FLOAT_EQ(c.startRotationVariance, -1.5707964f);
             EXPECT_FLOAT_EQ(c.emitAngleVariance, -1.5707964f);
         }},
        {"pex rotation per second", pex("<rotatePerSecond value='90'/><rotatePerSecondVariance value='-180'/>"),
         [](auto& c) {
             EXPECT_FLOAT_EQ(c.rotatePerSecond, 1.5707964f);
             EXPECT_FLOAT_EQ(c.rotatePerSecondVariance, -3.1415927f);
         }},
        {"pex lifespan 0", pex("<particleLifeSpan value='0'/>"), [](auto& c) { EXPECT_FLOAT_EQ(c.lifespan, 0.01f); }},
        {"plist lifespan negative", plist(Entry("particleLifespan", "-3")),
         [](auto& c) { EXPECT_FLOAT_EQ(c.lifespan, 0.01f); }},
        {"pex duration 0 loops", pex("<duration value='0'/>"),
         [](auto& c) {
             EXPECT_TRUE(c.isLooop);
             // The length stays 0 beside the loop flag, so a reader of the record has to look at
             // isLooop first, as the emitter's Play does.
             EXPECT_FLOAT_EQ(c.defaultDuration, 0);
         }},
        {"pex positive duration keeps looping", pex("<duration value='2.5'/>"),
         [](auto& c) {
             EXPECT_TRUE(c.isLooop);
             // With looping still on, Play() runs for ever; this length counts only once isLooop
             // is cleared.
             EXPECT_FLOAT_EQ(c.defaultDuration, 2.5f);
         }},
        {"max particles rounded down", pex("<maxParticles value='12.7'/>"),
         [](auto& c) { EXPECT_EQ(c.maxParticles, 12); }},
        {"negative max particles rounded down", plist(Entry("maxParticles", "-1.5")),
         [](auto& c) { EXPECT_EQ(c.maxParticles, -2); }},
        // The capacity bound belongs to the emitter: the record keeps what was asked for.
        {"max particles beyond the bound", pex("<maxParticles value='20000'/>"),
         [](auto& c) { EXPECT_EQ(c.maxParticles, 20000); }},
        {"huge max particles saturate", pex("<maxParticles value='1e30'/>"),
         [](auto& c) { EXPECT_EQ(c.maxParticles, 2147483647); }},
        {"emitter type truncated", plist(Entry("emitterType", "1.9")),
         [](auto& c) { EXPECT_EQ(c.emitterType, EmitterType::RADIAL); }},
        {"numbers with sign, exponent and blanks", pex("<speed value=' +1.5e2 '/><speedVariance value='-.5'/>"),
         [](auto& c) {
             // Blanks around the number, a leading plus and an exponent are accepted: 1.5 * 100 =
             // 150. So is a fraction without a leading zero, in the next check.
             EXPECT_FLOAT_EQ(c.speed, 150);
             EXPECT_FLOAT_EQ(c.speedVariance, -0.5f);
         }},
        {"plist colour channels", plist(Entry("startColorRed", "0.25") + Entry("finishColorVarianceAlpha", "0.5")),
         [](auto& c) {
             EXPECT_FLOAT_EQ(c.startColor.r, 0.25f);
             // The default green is untouched: plist channels are separate keys and can be set one
             // by one, whereas a PEX colour element has to carry all four attributes.
             EXPECT_FLOAT_EQ(c.startColor.g, 0.3593508f);
             EXPECT_FLOAT_EQ(c.endColorVariance.a, 0.5f);
         }},
        {"pex names in any letter case",
         PexConfig::ParsePexConfig("<PARTICLEEMITTERCONFIG><Speed VALUE=\"5\"/>"
                                   "<GRAVITY X='1' y='2'></gravity>"
                                   "</particleemitterconfig>"),
         [](auto& c) {
             // The closing tags differ in case from the opening ones, which XML rejects, so this
             // text can be read only after it has been lower-cased. The same fallback turns
             // Sparkle.png into sparkle.png in a later case; text that parses as written keeps the
             // case of its names.
             EXPECT_FLOAT_EQ(c.speed, 5);
             EXPECT_FLOAT_EQ(c.gravityX, 1);
             EXPECT_FLOAT_EQ(c.gravityY, 2);
         }},
        {"plist keys in any letter case", plist("<KEY>SPEED</KEY><real>5</real>" + Entry("GravityY", "-3")),
         [](auto& c) {
             // The key element and its text may be in any letter case. The enclosing plist/dict
             // path may not: in capitals it is one of the malformed cases.
             EXPECT_FLOAT_EQ(c.speed, 5);
             EXPECT_FLOAT_EQ(c.gravityY, -3);
         }},
        {"plist value element of any name",
         plist("<key>speed</key><string>7</string><key>maxParticles</key>"
               "<integer>30</integer>"),
         [](auto& c) {
             EXPECT_FLOAT_EQ(c.speed, 7);
             EXPECT_EQ(c.maxParticles, 30);
         }},
        {"pex texture name keeps its case", pex("<Texture Name='Sparkle.PNG'/>"),
         [](auto& c) { EXPECT_EQ(c.textureName, "Sparkle.PNG"); }},
        {"pex texture name lower-cased when only the lowered text parses",
         PexConfig::ParsePexConfig("<particleEmitterConfig><Texture name='Sparkle.png'></texture>"
                                   "</particleEmitterConfig>"),
         [](auto& c) { EXPECT_EQ(c.textureName, "sparkle.png"); }},
        {"plist texture name", plist("<key>textureFileName</key><string>Star.png</string>"),
         [](auto& c) { EXPECT_EQ(c.textureName, "Star.png"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fatal for the same reason as in the fixture test: the next line needs a configuration to
        // read.
        ASSERT_TRUE(c.result.ok()) << c.result.error();
        c.check(c.result.config());
    }
}

// errorMentions is only a fragment that the message must contain, so the wording around it can
// change without breaking a case.
struct MalformedCase {
    const char* what;
    ParticleConfigResult result;
    const char* errorMentions;
};

TEST(ParticleDescriptionTest, MalformedTextFailsWithAnErrorAndNoConfiguration) {
    // Unlike the helpers in Conversions, these two take the complete text. Cases that need a valid
    // frame call Pex or Plist themselves, and others break the frame on purpose.
    auto pex = [](const std::string& text) { return PexConfig::ParsePexConfig(text); };
    auto plist = [](const std::string& text) { return PlistConfig::ParsePlistConfig(text); };
    // The cases go from broken XML, through wrong structure, to bad values. A number must use up
    // its whole text and fit a float: 1.5x, 1,5 and 0x10 fail, as does 1e50, while the 1e30 in
    // Conversions still fits. One bad value fails the whole text even after good ones. In a plist,
    // whatever element follows a key is its value, even another key, so speed is given the text
    // "angle".
    const std::vector<MalformedCase> cases = {
        {"pex empty", pex(""), "well-formed"},
        {"pex not XML", pex("speed = 100"), "well-formed"},
        {"pex unclosed", pex("<particleEmitterConfig><speed value='1'>"), "well-formed"},
        {"pex mismatched tags", pex("<particleEmitterConfig><speed value='1'></angle></particleEmitterConfig>"),
         "well-formed"},
        {"pex two roots", pex(Pex("") + Pex("")), "root elements"},
        {"pex text beside the root", pex(Pex("") + "trailing"), "outside the root"},
        {"pex other root", pex("<emitter><speed value='1'/></emitter>"), "particleemitterconfig"},
        {"pex comment in the root", pex(Pex("<!-- tuned by hand --><speed value='1'/>")), "a comment"},
        {"pex text in the root", pex(Pex("fast<speed value='1'/>")), "text"},
        {"pex missing attribute", pex(Pex("<gravity x='1'/>")), "\"y\""},
        {"pex missing colour channel", pex(Pex("<startColor red='1' green='1' blue='1'/>")), "\"alpha\""},
        {"pex missing value", pex(Pex("<speed/>")), "\"value\""},
        {"pex word for a number", pex(Pex("<speed value='fast'/>")), "\"fast\""},
        {"pex empty number", pex(Pex("<speed value=''/>")), "not a number"},
        {"pex number with a tail", pex(Pex("<speed value='1.5x'/>")), "not a number"},
        {"pex NaN", pex(Pex("<particleLifeSpan value='NaN'/>")), "not a number"},
        {"pex infinity", pex(Pex("<speed value='inf'/>")), "not a number"},
        {"pex beyond float range", pex(Pex("<speed value='1e50'/>")), "not a number"},
        {"pex two signs", pex(Pex("<speed value='+-1'/>")), "not a number"},
        {"pex hexadecimal", pex(Pex("<speed value='0x10'/>")), "not a number"},
        {"pex bad number after good ones", pex(Pex("<speed value='1'/><angle value='1,5'/>")), "\"angle\""},
        {"plist empty", plist(""), "well-formed"},
        {"plist broken", plist("<plist><dict><key>speed</key><real>1</real></plist>"), "well-formed"},
        {"plist without dict", plist("<plist><array/></plist>"), "plist/dict"},
        {"plist root path in capitals", plist("<PLIST><DICT>" + Entry("speed", "1") + "</DICT></PLIST>"), "plist/dict"},
        {"plist key without value", plist(Plist("<key>speed</key>")), "has no value"},
        {"plist key followed by text", plist("<plist><dict><key>speed</key>fast</dict></plist>"), "has no value"},
        {"plist word for a number", plist(Plist("<key>speed</key><string>fast</string>")), "\"fast\""},
        {"plist boolean for a number", plist(Plist("<key>speed</key><true/>")), "not a number"},
        {"plist key taken as the value", plist(Plist("<key>speed</key><key>angle</key><real>1</real>")),
         "\"angle\" is not a number"},
        {"plist bad number after good ones", plist(Plist(Entry("speed", "1") + Entry("gravityx", "--2"))),
         "\"gravityx\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.result.ok());
        // The conversion to bool has to agree with ok(), since callers test a result either way.
        EXPECT_FALSE(static_cast<bool>(c.result));
        EXPECT_NE(c.result.error().find(c.errorMentions), std::string::npos) << c.result.error();
        // The exception type shows that the result keeps its configuration in a std::variant;
        // asking a failed result for it throws instead of returning defaults.
        EXPECT_THROW(c.result.config(), std::bad_variant_access); // nothing half-read to hand out
    }
}

} // namespace
