#pragma once
// The click sounds. Six WAV files of ours ("BEEP", "CLEK", "CLICK", "INICIO",
// "LIXO", "NOTICIA", made by scripts/make_sounds.py) are compiled in as Qt
// resources under :/sounds/<NAME>.wav.
//   BEEP    a dialog closed with OK, an action starts
//   CLEK    check box, radio button or browse button clicked
//   CLICK   page change, cancel, command buttons
//   INICIO  start of a command or of the main window
//   LIXO    items removed
//   NOTICIA a prompt that needs the user (new disk, overwrite, next volume)
#include <functional>
#include <optional>
#include <string>

namespace vornix {

// Whether the user wants sounds: the program installs it from its settings at
// start-up (none installed: silence). Returns the previous one.
using SoundGate = std::function<bool()>;
SoundGate SetSoundGate(SoundGate gate);

// Plays the named sound without waiting, only when the gate lets it and an
// audio output exists. A sound
// still playing is never cut: the new one is dropped. Failures are silent.
void PlaySoundResource(const std::string& name);

// At least one audio output device exists.
bool WaveOutAvailable();

// For tests: the hook sees every request with whether it passed the gate,
// and nothing is played while it is set. Returns the previous hook.
using SoundHook = std::function<void(const std::string& name, bool played)>;
SoundHook SetSoundHook(SoundHook hook);
// For tests: replaces the device check (nullopt restores it).
void SetWaveOutAvailableOverride(std::optional<bool> available);

}  // namespace vornix
