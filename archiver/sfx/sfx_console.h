#pragma once
// Where a self-extractor talks to its user: a terminal on standard input and
// output, or nobody (then nothing is asked). Questions offer the captions of
// the block's buttons; an answer is the letter after the caption's "&"
// ("&Sim": S), the button's number or its caption in full.
#include <string>
#include <vector>

namespace vornix::sfx {

enum class TReadResult { Ok, Interrupted, Ended };

class TSfxConsole {
public:
    virtual ~TSfxConsole() = default;
    // True when a person can answer.
    virtual bool Interactive() const = 0;
    virtual void Say(const std::string& text) = 0;
    virtual void Complain(const std::string& text) = 0;
    // One line typed after `prompt`; `hidden` for passwords.
    virtual TReadResult ReadLine(const std::string& prompt, bool hidden, std::string& line) = 0;
    // True once for each Ctrl+C pressed since the last call.
    virtual bool TakeInterrupt() = 0;

    // Asks until an answer names one of `captions`; `index` the one chosen.
    TReadResult Choose(const std::string& question, const std::vector<std::string>& captions, int& index);
};

// The caption as shown, its "&" letter in brackets ("&Sim" -> "[S]im").
std::string ShowCaption(const std::string& caption);
// The button an answer names (-1 for none): its number (1-based), its whole
// caption without "&", or its "&" letter; a letter two buttons share picks
// the first of them (the others by number or caption), case ignored.
int MatchAnswer(const std::string& answer, const std::vector<std::string>& captions);

// The terminal: standard input when it is one, standard output and error.
// Ctrl+C is caught while it lives and reported by TakeInterrupt (a read in
// progress returns Interrupted).
class TTerminalConsole : public TSfxConsole {
public:
    TTerminalConsole();
    ~TTerminalConsole() override;
    bool Interactive() const override { return interactive_; }
    void Say(const std::string& text) override;
    void Complain(const std::string& text) override;
    TReadResult ReadLine(const std::string& prompt, bool hidden, std::string& line) override;
    bool TakeInterrupt() override;

private:
    bool interactive_;
};

}  // namespace vornix::sfx
