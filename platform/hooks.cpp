/*
 * Holds the process-wide message callback and the current prompter, and implements two prompters
 * that need no user. The headless one turns every question down and can log it to stderr; the
 * scripted one records each request and takes its answers from the front of a queue. The callback
 * sits behind a mutex because a std::function cannot be swapped atomically, while the prompter is
 * a plain pointer in an atomic.
 */
#include "platform/hooks.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex gHookMutex;
std::function<void()> gProcessMessages;

HeadlessPrompter gHeadless;
// Not owned: a replacement has to stay alive while it is installed and while a caller still holds
// the reference from CurrentPrompter.
std::atomic<Prompter*> gPrompter{&gHeadless};

}  // namespace

void ProcessMessages() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        // Copied so that it runs outside the lock: a hook may then replace itself, which would
        // otherwise deadlock on this non-recursive mutex. A replaced hook can still be running, so
        // what it captures must outlive that call.
        hook = gProcessMessages;
    }
    if (hook) hook();
}

std::function<void()> SetProcessMessagesHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    std::function<void()> previous = std::move(gProcessMessages);
    gProcessMessages = std::move(hook);
    return previous;
}

// Gives, for instance, "vornix: question [Delete]: Sure? -> No". An empty answer drops the arrow;
// null is not allowed.
void HeadlessPrompter::Log(const char* what, const std::string& caption, const std::string& text,
                           const char* answer) const {
    if (!log_) return;
    std::string line = std::string("vornix: ") + what;
    if (!caption.empty()) line += " [" + caption + "]";
    line += ": " + text;
    if (*answer) line += std::string(" -> ") + answer;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void HeadlessPrompter::Message(MessageKind kind, const std::string& caption, const std::string& text) {
    const char* what = kind == MessageKind::Error     ? "error"
                       : kind == MessageKind::Warning ? "warning"
                                                      : "info";
    Log(what, caption, text, "");
}

bool HeadlessPrompter::YesNo(const std::string& caption, const std::string& text) {
    Log("question", caption, text, "No");
    return false;
}

PromptAnswer HeadlessPrompter::YesNoCancel(const std::string& caption, const std::string& text) {
    Log("question", caption, text, "Cancel");
    return PromptAnswer::Cancel;
}

bool HeadlessPrompter::RetryCancel(const std::string& caption, const std::string& text) {
    Log("question", caption, text, "Cancel");
    return false;
}

bool HeadlessPrompter::InputText(const std::string& caption, const std::string& prompt, std::string& value) {
    Log("input", caption, prompt, "Cancel");
    value.clear();
    return false;
}

// Takes one answer whatever its kind, so a misfit is used up and read as a refusal: with Ok then
// Yes queued, the first YesNo returns false and the second true.
bool ScriptedPrompter::Next(PromptKind prompt, const std::string& caption, const std::string& text, Answer& out,
                            MessageKind kind) {
    // The last field notes an exhausted script, so it is computed before the answer is popped.
    Asked a{prompt, kind, caption, text, answers_.empty()};
    asked_.push_back(a);
    if (answers_.empty()) return false;
    out = std::move(answers_.front());
    answers_.pop_front();
    return true;
}

void ScriptedPrompter::Message(MessageKind kind, const std::string& caption, const std::string& text) {
    asked_.push_back({PromptKind::Message, kind, caption, text, false});
}

bool ScriptedPrompter::YesNo(const std::string& caption, const std::string& text) {
    Answer a;
    return Next(PromptKind::YesNo, caption, text, a) && a.answer == PromptAnswer::Yes;
}

bool ScriptedPrompter::YesNoOfKind(MessageKind kind, const std::string& caption, const std::string& text) {
    Answer a;
    return Next(PromptKind::YesNo, caption, text, a, kind) && a.answer == PromptAnswer::Yes;
}

PromptAnswer ScriptedPrompter::YesNoCancel(const std::string& caption, const std::string& text) {
    Answer a;
    if (!Next(PromptKind::YesNoCancel, caption, text, a)) return PromptAnswer::Cancel;
    // Anything but Yes or No, such as Retry, becomes Cancel.
    return a.answer == PromptAnswer::Yes || a.answer == PromptAnswer::No ? a.answer : PromptAnswer::Cancel;
}

bool ScriptedPrompter::RetryCancel(const std::string& caption, const std::string& text) {
    Answer a;
    return Next(PromptKind::RetryCancel, caption, text, a) && a.answer == PromptAnswer::Retry;
}

bool ScriptedPrompter::InputText(const std::string& caption, const std::string& prompt, std::string& value) {
    Answer a;
    if (!Next(PromptKind::InputText, caption, prompt, a) || a.answer != PromptAnswer::Ok) {
        value.clear();
        return false;
    }
    value = a.input;
    return true;
}

Prompter& CurrentPrompter() { return *gPrompter.load(); }

Prompter* SetPrompter(Prompter* prompter) { return gPrompter.exchange(prompter != nullptr ? prompter : &gHeadless); }

}  // namespace platform
