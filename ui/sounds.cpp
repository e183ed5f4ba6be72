/*
 * Decides whether a named sound may play and starts it through one shared effect object. A request
 * is put to the gate, then to the device check, and goes to the hook if one is set; otherwise the
 * embedded file is looked up and started. The gate, hook, device override and effect are
 * function-local statics.
 */
#include "ui/sounds.h"

#include <QCoreApplication>
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "rtl/sysutils.h"

namespace vornix {

namespace {

SoundHook& Hook() {
    static SoundHook hook;
    return hook;
}

SoundGate& Gate() {
    static SoundGate gate;
    return gate;
}

std::optional<bool>& WaveOverride() {
    static std::optional<bool> value;
    return value;
}

// The one effect that may be playing; parented to the application so it
// goes away with it.
QSoundEffect*& Current() {
    static QSoundEffect* effect = nullptr;
    return effect;
}

}  // namespace

bool WaveOutAvailable() {
    if (WaveOverride()) return *WaveOverride();
    if (!QCoreApplication::instance()) return false;
    return !QMediaDevices::audioOutputs().isEmpty();
}

SoundHook SetSoundHook(SoundHook hook) {
    SoundHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

SoundGate SetSoundGate(SoundGate gate) {
    SoundGate old = std::move(Gate());
    Gate() = std::move(gate);
    return old;
}

void SetWaveOutAvailableOverride(std::optional<bool> available) { WaveOverride() = available; }

void PlaySoundResource(const std::string& name) {
    // An empty gate is tested before it is called, since calling an empty std::function throws;
    // the device is queried only after the gate agrees.
    bool play = Gate() && Gate()() && WaveOutAvailable();
    if (Hook()) {
        Hook()(name, play);
        return;
    }
    if (!play) return;
    try {
        // "click" becomes :/sounds/CLICK.wav for the file check and qrc:/sounds/CLICK.wav for the
        // effect.
        QString path = QString(":/sounds/%1.wav").arg(QString::fromStdString(rtl::UpperCase(name)));
        if (!QFile::exists(path)) return;
        QSoundEffect*& effect = Current();
        if (effect && effect->isPlaying()) return;
        if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl("qrc" + path));
        effect->play();
    } catch (...) {
        // A sound is never worth an error.
    }
}

}  // namespace vornix
