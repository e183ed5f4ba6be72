/*
 * Checks that a sound request plays only when the installed gate agrees and an output device
 * exists, and that the sounds are embedded as readable wave files. The first test watches requests
 * through a hook that receives the name and the verdict, and forces the device answer with an
 * override. Hook, gate and override outlive a call, so that test puts them back before it ends.
 */
#include "ui/sounds.h"

#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/test_support.h"

namespace {

using namespace vornix;

const char* const kSounds[] = {"BEEP", "CLEK", "CLICK", "INICIO", "LIXO", "NOTICIA"};

TEST(Sounds, PlayOnlyWhenTheGateLetsAndAnOutputExists) {
    struct Case {
        bool gate, device, played;
    } cases[] = {
        {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false},
    };
    std::vector<std::pair<std::string, bool>> asked;
    SetSoundHook([&](const std::string& name, bool played) { asked.emplace_back(name, played); });
    for (const auto& c : cases) {
        // Emptying the log per case lets the size check prove exactly one report per request,
        // refused ones included.
        asked.clear();
        SetSoundGate([&c] { return c.gate; });
        SetWaveOutAvailableOverride(c.device);
        EXPECT_EQ(WaveOutAvailable(), c.device);
        PlaySoundResource("CLEK");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "CLEK");
        EXPECT_EQ(asked[0].second, c.played) << c.gate << c.device;
    }
    SetWaveOutAvailableOverride(std::nullopt);
    // No gate installed: a program that never said it wants sounds is silent.
    SetSoundGate({});
    SetWaveOutAvailableOverride(true);
    asked.clear();
    PlaySoundResource("CLEK");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].second);
    SetWaveOutAvailableOverride(std::nullopt);
    SetSoundHook({});
}

TEST(Sounds, PlayingWithoutADeviceIsSilent) {
    // Whatever the machine has, a real request (no hook) neither fails nor
    // blocks, and an unknown name is ignored.
    PlaySoundResource("BEEP");
    PlaySoundResource("NO-SUCH-SOUND");
    SUCCEED();
}

TEST(Sounds, EachIsACompiledInWaveFile) {
    REQUIRE_PEER("python3");
    testsupport::TempDir dir;
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, wave\n"
                                     "for path in sys.argv[1:]:\n"
                                     "    w = wave.open(path)\n"
                                     "    assert w.getnchannels() == 1 and w.getsampwidth() == 2, path\n"
                                     "    assert w.getnframes() > 0, path\n"
                                     "    print(w.getframerate())\n"};
    for (const char* name : kSounds) {
        QFile res(QString(":/sounds/%1.wav").arg(name));
        ASSERT_TRUE(res.open(QIODevice::ReadOnly)) << name;
        auto path = dir / (std::string(name) + ".wav");
        // The python process cannot open Qt resource paths, so each sound is copied to a real file
        // first.
        testsupport::WriteFile(path, res.readAll().toStdString());
        argv.push_back(path.string());
    }
    auto r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string expected;
    // The script prints one frame rate per file, so the six names must give six lines of 22050.
    for (size_t i = 0; i < std::size(kSounds); ++i) expected += "22050\n";
    EXPECT_EQ(r.output, expected);
}

}  // namespace
