#pragma once
// Where engine code would have pumped the window message loop or shown a
// modal box, it calls these hooks instead. A window front end installs real
// ones; headless runs and tests get answers that never block.
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Lets a window front end process pending events during long work; a no-op
// until a hook is installed. SetProcessMessagesHook returns the previous hook
// (an empty function restores the no-op).
void ProcessMessages();
std::function<void()> SetProcessMessagesHook(std::function<void()> hook);

// Also the icon of a question: a window front end shows Question with a
// question mark, Warning and Error with their own icons, Plain with none.
enum class MessageKind { Info, Warning, Error, Question, Plain };
enum class PromptKind { Message, YesNo, YesNoCancel, RetryCancel, InputText };
enum class PromptAnswer { Ok, Yes, No, Cancel, Retry };

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void Message(MessageKind kind, const std::string& caption, const std::string& text) = 0;
    // True for Yes.
    virtual bool YesNo(const std::string& caption, const std::string& text) = 0;
    // The same question with the kind that picks its icon; front ends that
    // show no icons need not override it.
    virtual bool YesNoOfKind(MessageKind kind, const std::string& caption, const std::string& text) {
        (void)kind;
        return YesNo(caption, text);
    }
    // Yes, No or Cancel.
    virtual PromptAnswer YesNoCancel(const std::string& caption, const std::string& text) = 0;
    // True for Retry.
    virtual bool RetryCancel(const std::string& caption, const std::string& text) = 0;
    // True when the user confirmed; `value` holds the initial text on entry
    // and the answer on return.
    virtual bool InputText(const std::string& caption, const std::string& prompt, std::string& value) = 0;
};

// Nobody to ask: every question gets the safe answer (No, Cancel, an empty
// cancelled input) and the text goes to stderr so a log shows what was asked.
class HeadlessPrompter : public Prompter {
public:
    // `log` false keeps stderr quiet (fuzzers ask millions of questions).
    explicit HeadlessPrompter(bool log = true) : log_(log) {}
    void Message(MessageKind kind, const std::string& caption, const std::string& text) override;
    bool YesNo(const std::string& caption, const std::string& text) override;
    PromptAnswer YesNoCancel(const std::string& caption, const std::string& text) override;
    bool RetryCancel(const std::string& caption, const std::string& text) override;
    bool InputText(const std::string& caption, const std::string& prompt, std::string& value) override;

private:
    void Log(const char* what, const std::string& caption, const std::string& text, const char* answer) const;
    bool log_;
};

// Test double: answers from a queue and records every question. A question
// asked with the queue empty gets the headless answer and is marked unscripted.
class ScriptedPrompter : public Prompter {
public:
    struct Asked {
        PromptKind prompt;
        MessageKind kind;  // for messages, and for questions asked with YesNoOfKind
        std::string caption;
        std::string text;
        bool unscripted = false;
    };
    struct Answer {
        PromptAnswer answer;
        std::string input;  // for InputText (answer Ok)
    };

    void Push(PromptAnswer answer, std::string input = {}) { answers_.push_back({answer, std::move(input)}); }
    const std::vector<Asked>& asked() const { return asked_; }
    size_t pending() const { return answers_.size(); }

    void Message(MessageKind kind, const std::string& caption, const std::string& text) override;
    bool YesNo(const std::string& caption, const std::string& text) override;
    bool YesNoOfKind(MessageKind kind, const std::string& caption, const std::string& text) override;
    PromptAnswer YesNoCancel(const std::string& caption, const std::string& text) override;
    bool RetryCancel(const std::string& caption, const std::string& text) override;
    bool InputText(const std::string& caption, const std::string& prompt, std::string& value) override;

private:
    bool Next(PromptKind prompt, const std::string& caption, const std::string& text, Answer& out,
              MessageKind kind = MessageKind::Info);
    std::deque<Answer> answers_;
    std::vector<Asked> asked_;
};

// The process-wide prompter (a HeadlessPrompter unless replaced); nullptr
// restores it. Returns the previous one.
Prompter& CurrentPrompter();
Prompter* SetPrompter(Prompter* prompter);

}  // namespace platform
