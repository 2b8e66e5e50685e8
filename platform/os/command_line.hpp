// Splitting a parameter text into arguments the way CommandLineToArgvW splits
// everything after the program name, so a POSIX stand-in receives what Windows would pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::os {

template <class Char>
std::vector<std::basic_string<Char>> split_command_line(std::basic_string_view<Char> text) {
    const auto is_blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    std::vector<std::basic_string<Char>> args;
    std::basic_string<Char> arg;
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool open = i < text.size();  // an argument has begun
    std::size_t backslashes = 0;
    // Quotes seen in the current run; odd means inside a quoted part. Every third
    // quote of a run is a literal one, and a run that ends on two leaves the quoted part.
    unsigned quotes = 0;
    while (i < text.size()) {
        const Char c = text[i];
        if (is_blank(c) && quotes == 0) {
            args.push_back(std::move(arg));
            arg.clear();
            while (i < text.size() && is_blank(text[i])) ++i;
            open = i < text.size();
            backslashes = 0;
        } else if (c == Char('\\')) {
            arg.push_back(c);
            ++backslashes;
            ++i;
        } else if (c == Char('"')) {
            if (backslashes % 2 == 0) {
                arg.resize(arg.size() - backslashes / 2);
                ++quotes;
            } else {
                arg.resize(arg.size() - backslashes / 2 - 1);
                arg.push_back(Char('"'));
            }
            backslashes = 0;
            ++i;
            while (i < text.size() && text[i] == Char('"')) {
                if (++quotes == 3) {
                    arg.push_back(Char('"'));
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) quotes = 0;
        } else {
            arg.push_back(c);
            backslashes = 0;
            ++i;
        }
    }
    if (open) args.push_back(std::move(arg));
    return args;
}

}  // namespace velmora::os
