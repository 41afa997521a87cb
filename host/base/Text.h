// Small text helpers of the host.
#pragma once

#include <string>

namespace mixhost {

inline bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool startsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// One word for the system's shell. A POSIX shell: the text in single quotes,
// each quote in it written as '\''. Windows' (cmd and PowerShell alike): the
// text in double quotes, which a path cannot hold.
inline std::string shellQuote(const std::string& text) {
#if defined(_WIN32)
    return "\"" + text + "\"";
#else
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
#endif
}

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD,
// so that a report stays readable (and valid JSON or XML) whatever a
// plug-in's names or output hold.
inline std::string utf8Text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xC0 || c == 0xC1) && !(c == 0xE0 && d < 0xA0) &&
                    !(c == 0xED && d >= 0xA0) && !(c == 0xF0 && d < 0x90) &&
                    !(c == 0xF4 && d >= 0x90) && c <= 0xF4;
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// The text as XML character data or an attribute value: UTF-8 (see
// utf8Text), the markup characters escaped, and the control characters that
// XML 1.0 has no place for turned into spaces.
inline std::string xmlText(const std::string& raw) {
    const std::string text = utf8Text(raw);
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // XML 1.0 has no place for other control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

// Text from a plug-in (or a file) as it may reach a terminal: UTF-8 (see
// utf8Text), every control character escaped ("\n", "\t", "\r", else
// "\x1b"; U+0080 to U+009F as "\u009b"), a backslash doubled (not on
// Windows, whose paths hold them). With `most`
// above 0, text of more characters than that is cut there and marked
// ("... [4194204 more characters]"); the whole text belongs in JSON.
inline std::string shownText(const std::string& raw, size_t most = 0) {
    const std::string text = utf8Text(raw);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    size_t characters = 0;
    size_t i = 0;
    for (; i < text.size(); ++characters) {
        if (most > 0 && characters == most)
            break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            const unsigned char code = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
            i += 2;
            continue;
        }
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
#if !defined(_WIN32)
        // Windows' paths are full of backslashes, shown as they are there.
        else if (c == '\\')
            out += "\\\\";
#endif
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else
            out.append(text, i, length);
        i += length;
    }
    if (i < text.size()) {
        size_t left = 0;
        for (size_t k = i; k < text.size(); ++k)
            left += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80 ? 1 : 0;
        out += "... [" + std::to_string(left) + " more characters]";
    }
    return out;
}

// The most characters of a plug-in's name shown in a line, a table or a
// header.
constexpr size_t kShownNameLength = 120;

} // namespace mixhost
