// How wendlow-sim writes to the terminal: plain words, with colour only when
// asked for or when the output is a terminal.
#pragma once

#include <iostream>
#include <string>

namespace sim {

class Output {
public:
    explicit Output(std::ostream& out, bool color) : out_(out), color_(color) {}

    std::ostream& stream() { return out_; }
    bool color() const { return color_; }

    std::string bold(const std::string& s) const { return wrap("1", s); }
    std::string dim(const std::string& s) const { return wrap("2", s); }
    std::string green(const std::string& s) const { return wrap("32", s); }
    std::string red(const std::string& s) const { return wrap("31", s); }
    std::string yellow(const std::string& s) const { return wrap("33", s); }
    std::string cyan(const std::string& s) const { return wrap("36", s); }

    std::string tick() const { return green("\xE2\x9C\x93"); }   // ✓
    std::string cross() const { return red("\xE2\x9C\x97"); }    // ✗

    void line(const std::string& s = {}) {
        if (quiet_) return;
        out_ << s << '\n';
        out_.flush();
    }
    // While quiet (a --json run), nothing is written: the transcript says it all.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }

private:
    std::string wrap(const char* code, const std::string& s) const {
        return color_ ? "\x1b[" + std::string(code) + "m" + s + "\x1b[0m" : s;
    }
    std::ostream& out_;
    bool color_;
    bool quiet_ = false;
};

}  // namespace sim
