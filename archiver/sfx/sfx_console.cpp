/*
 * Asks questions on the terminal and matches the typed answers to button captions. Choose builds a
 * numbered prompt, reads through ReadLine and repeats until MatchAnswer finds a caption or the
 * input stops. SIGINT only sets a flag that all consoles share; ReadLine reports it and
 * TakeInterrupt clears it. The caption helpers treat "&" as the mark of a hot letter and "&&" as a
 * plain ampersand.
 */
#include "archiver/sfx/sfx_console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "rtl/sysutils.h"

namespace vornix::sfx {

namespace {

volatile sig_atomic_t interrupted = 0;
// One slot for the whole program, so only one TTerminalConsole should exist at a time: a second
// would overwrite the action the first has to put back.
struct sigaction previousAction;

void OnInterrupt(int) { interrupted = 1; }

// "Save && &Quit" becomes "Save & Quit".
std::string WithoutAmpersand(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
        if (caption[i] == '&') ++i;
        out += caption[i];
    }
    return out;
}

// The UTF-8 character after the caption's single "&" ("" when none).
std::string HotLetter(const std::string& caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        // The lead byte gives the length, so an accented letter of two bytes is kept whole.
        size_t len = 1;
        const unsigned char c = static_cast<unsigned char>(caption[i + 1]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        return caption.substr(i + 1, len);
    }
    return {};
}

}  // namespace

// Puts the hot letter in brackets: "Yes to &all" is shown as "Yes to [a]ll".
std::string ShowCaption(const std::string& caption) {
    const std::string letter = HotLetter(caption);
    if (letter.empty()) return WithoutAmpersand(caption);
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&' &&
            caption.compare(i + 1, letter.size(), letter) == 0) {
            out += "[" + letter + "]";
            // Now on the letter's last byte, so the rest starts one further on.
            i += letter.size();
            out += WithoutAmpersand(caption.substr(i + 1));
            return out;
        }
        if (caption[i] == '&') ++i;
        out += caption[i];
    }
    return out;
}

int MatchAnswer(const std::string& typed, const std::vector<std::string>& captions) {
    const std::string answer = rtl::LowerCase(rtl::Trim(typed));
    if (answer.empty()) return -1;
    bool digits = true;
    for (char c : answer) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // One to three digits are taken as a choice number and nothing else: with three captions "2"
    // gives index 1 and "7" gives -1. The length limit also keeps stoi in range.
    if (digits && answer.size() <= 3) {
        const int n = std::stoi(answer);
        return n >= 1 && size_t(n) <= captions.size() ? n - 1 : -1;
    }
    // Whole captions are tried before any hot letter, so a caption that is itself one letter wins
    // over another's mark. Among equals the first wins.
    for (size_t i = 0; i < captions.size(); ++i)
        if (rtl::LowerCase(WithoutAmpersand(captions[i])) == answer) return int(i);
    for (size_t i = 0; i < captions.size(); ++i) {
        const std::string letter = rtl::LowerCase(HotLetter(captions[i]));
        if (!letter.empty() && letter == answer) return int(i);
    }
    return -1;
}

TReadResult TSfxConsole::Choose(const std::string& question, const std::vector<std::string>& captions, int& index) {
    std::string prompt;
    for (size_t i = 0; i < captions.size(); ++i)
        prompt += (i ? "  " : "") + std::to_string(i + 1) + ") " + ShowCaption(captions[i]);
    prompt += " ? ";
    if (!question.empty()) Say(question);
    // An answer that matches nothing brings the prompt again without the question. The index is
    // meaningful only when the result is Ok.
    for (;;) {
        std::string line;
        const TReadResult r = ReadLine(prompt, false, line);
        if (r != TReadResult::Ok) return r;
        index = MatchAnswer(line, captions);
        if (index >= 0) return r;
    }
}

TTerminalConsole::TTerminalConsole() : interactive_(::isatty(STDIN_FILENO) == 1) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting for an answer returns at once.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &previousAction);
    // Drops an interrupt left over from before this console.
    interrupted = 0;
}

TTerminalConsole::~TTerminalConsole() { ::sigaction(SIGINT, &previousAction, nullptr); }

void TTerminalConsole::Say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void TTerminalConsole::Complain(const std::string& text) {
    // Flushed first so that earlier output appears before the complaint.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

TReadResult TTerminalConsole::ReadLine(const std::string& prompt, bool hidden, std::string& line) {
    line.clear();
    // Without a terminal the prompt is not even printed.
    if (!interactive_) return TReadResult::Ended;
    std::fwrite(prompt.data(), 1, prompt.size(), stdout);
    std::fflush(stdout);
    termios saved {};
    // Echo is put back only if its old state could be read. The loop below leaves by break alone,
    // so each way out passes the restore.
    const bool restore = hidden && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    TReadResult result = TReadResult::Ok;
    for (;;) {
        // Looked at before each read and again after EINTR. The flag is not cleared here, so
        // further calls return Interrupted at once until TakeInterrupt is called.
        if (interrupted) {
            result = TReadResult::Interrupted;
            break;
        }
        char c;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // Input that ends in mid-line gives Ended, though the line keeps what was typed.
        if (got <= 0) {
            result = TReadResult::Ended;
            break;
        }
        if (c == '\n') break;
        if (c != '\r') line += c;
    }
    if (restore) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's own Enter was not echoed, so the cursor is moved on here.
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return result;
}

bool TTerminalConsole::TakeInterrupt() {
    if (!interrupted) return false;
    interrupted = 0;
    return true;
}

}  // namespace vornix::sfx
