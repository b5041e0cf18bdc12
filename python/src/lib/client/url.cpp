/*
 * Parses absolute URLs with a state machine in the manner of the WHATWG URL parser. `preprocess`
 * strips surrounding controls and spaces and removes inner tabs and newlines. `Parser::run` then
 * feeds one byte per step, plus a final end marker, to `step`. `step` switches on the state and
 * may move the pointer back so a character is read again. Components are percent-encoded into the
 * Url as they are read, and `serialize` joins them back into text. No base URL is taken, so
 * relative input fails.
 */
#include "client/url.hpp"

#include "client/url_host.hpp"

namespace kestrova::http {
namespace {

// Fed to the current state once past the last byte, so states can flush what they have buffered.
constexpr int kEof = -1;

std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
int to_lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes outside printable ASCII are encoded in every set. Query is contained in SpecialQuery and
// in Path, and Path is contained in Userinfo.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    if (set == EncodeSet::C0) return false;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == EncodeSet::Query) return query;
    if (set == EncodeSet::SpecialQuery) return query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == EncodeSet::Path) return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

// Writes the byte unchanged, or as '%' followed by two upper-case hex digits; for example, a space
// becomes %20.
void percent_encode(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!in_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Also accepts a pipe in place of the colon, as in C|; the normalized form below accepts only C:.
bool windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(static_cast<unsigned char>(a[i])) !=
            to_lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Dot segments are also recognized in percent-encoded form, in either case, such as %2E or .%2e.
bool single_dot(std::string_view s) {
    return s == "." || ascii_iequal(s, "%2e");
}
bool double_dot(std::string_view s) {
    return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") ||
           ascii_iequal(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view input) {
    std::size_t begin = 0, end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
    return out;
}

// There are no states for relative references, since no base URL is taken.
enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    PathOrAuthority,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

class Parser {
  public:
    explicit Parser(std::string input) : in_(std::move(input)) {}

    Result<Url> run() {
        const auto size = static_cast<std::ptrdiff_t>(in_.size());
        // Each byte is stepped once, then kEof once at ptr_ == size. A step that moves ptr_ back
        // from the end keeps the loop going, and the bytes are read again.
        for (ptr_ = 0;; ++ptr_) {
            int c = ptr_ < size ? static_cast<unsigned char>(in_[static_cast<std::size_t>(ptr_)])
                                : kEof;
            if (auto stepped = step(c); !stepped) return std::move(stepped.failure());
            // A step may move the pointer back, even from the end.
            if (ptr_ >= size) break;
        }
        return std::move(url_);
    }

  private:
    std::string_view remaining() const {
        // The text after the current character; empty when the pointer is at or past the last
        // byte.
        std::size_t next = static_cast<std::size_t>(ptr_ + 1);
        return next <= in_.size() ? std::string_view(in_).substr(next) : std::string_view();
    }
    bool special() const { return special_; }
    bool slash(int c) const { return c == '/' || (special_ && c == '\\'); }

    // A file URL's lone normalized drive letter, such as C:, is never removed by '..'.
    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 &&
            normalized_windows_drive_letter(url_.path[0]))
            return;
        if (!url_.path.empty()) url_.path.pop_back();
    }

    // Where the authority, host, port and path segments end.
    bool ends_segment(int c) const { return c == kEof || c == '?' || c == '#' || slash(c); }

    // Moves on to `next` when `matched`; otherwise to the path state, which reads
    // the character again.
    void next_or_path(bool matched, State next) {
        if (matched) {
            state_ = next;
        } else {
            state_ = State::Path;
            // Stepping back makes the loop's increment land on the same character.
            --ptr_;
        }
    }

    void start_query() {
        // An empty but present query still serializes as a bare '?', unlike a query that is
        // absent.
        url_.query = std::string();
        state_ = State::Query;
    }
    void start_fragment() {
        url_.fragment = std::string();
        state_ = State::Fragment;
    }

    Result<void> parse_host_into(std::string_view text) {
        auto host = parse_host(text, !special_);
        if (!host) return std::move(host.failure());
        url_.host = std::move(*host);
        return {};
    }

    // One state-machine step; a returned text means the input is not a URL.
    Result<void> step(int c) {
        switch (state_) {
            case State::SchemeStart:
                if (is_alpha(c)) {
                    buffer_.push_back(static_cast<char>(to_lower(c)));
                    state_ = State::Scheme;
                    return {};
                }
                return Failure{"relative URL without a base"};
            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer_.push_back(static_cast<char>(to_lower(c)));
                    return {};
                }
                if (c == ':') {
                    // Moving from buffer_ leaves it in an unspecified state, so it is cleared
                    // before reuse.
                    url_.scheme = std::move(buffer_);
                    buffer_.clear();
                    special_ = special_scheme(url_.scheme);
                    if (url_.scheme == "file") {
                        state_ = State::File;
                    } else if (special_) {
                        state_ = State::SpecialAuthoritySlashes;
                    } else if (remaining().starts_with('/')) {
                        state_ = State::PathOrAuthority;
                        ++ptr_;
                    } else {
                        url_.opaque_path = true;
                        state_ = State::OpaquePath;
                    }
                    return {};
                }
                return Failure{"relative URL without a base"};
            case State::SpecialAuthoritySlashes:
                // Skips a "//" pair when present, otherwise reads the character again; the next
                // state then eats any further slashes either way.
                state_ = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining().starts_with('/'))
                    ++ptr_;
                else
                    --ptr_;
                return {};
            case State::PathOrAuthority:
                next_or_path(c == '/', State::Authority);
                return {};
            case State::SpecialAuthorityIgnoreSlashes:
                // Backslashes count as slashes here because only special schemes reach this state.
                if (c != '/' && c != '\\') {
                    state_ = State::Authority;
                    --ptr_;
                }
                return {};
            case State::Authority:
                return authority(c);
            case State::Host:
                return host(c);
            case State::Port:
                return port(c);
            case State::File:
                // A file URL always has a host, empty unless one is written.
                url_.host = std::string();
                next_or_path(c == '/' || c == '\\', State::FileSlash);
                return {};
            case State::FileSlash:
                next_or_path(c == '/' || c == '\\', State::FileHost);
                return {};
            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --ptr_;
                    // buffer_ is kept, so the Path state takes the drive letter as the first
                    // segment and turns C| into C:.
                    if (windows_drive_letter(buffer_)) {
                        state_ = State::Path;
                    } else if (buffer_.empty()) {
                        url_.host = std::string();
                        state_ = State::PathStart;
                    } else {
                        if (auto parsed = parse_host_into(buffer_); !parsed) return parsed;
                        // For file URLs, localhost is treated the same as an empty host.
                        if (url_.host == "localhost") url_.host = std::string();
                        buffer_.clear();
                        state_ = State::PathStart;
                    }
                } else {
                    buffer_.push_back(static_cast<char>(c));
                }
                return {};
            case State::PathStart:
                // Special schemes always get a path; when the leading slash is missing, the
                // character is read again as the first path byte.
                if (special_) {
                    state_ = State::Path;
                    if (c != '/' && c != '\\') --ptr_;
                } else if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    state_ = State::Path;
                    if (c != '/') --ptr_;
                }
                return {};
            case State::Path:
                path(c);
                return {};
            case State::OpaquePath:
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c == ' ') {
                    // A space is kept literally unless the next character starts a query or
                    // fragment, in which case it is written as %20.
                    int next = remaining().empty() ? kEof : remaining()[0];
                    url_.opaque += (next == '?' || next == '#') ? "%20" : " ";
                } else if (c != kEof) {
                    // Only controls and non-ASCII bytes are encoded in an opaque path.
                    percent_encode(url_.opaque, static_cast<unsigned char>(c), EncodeSet::C0);
                }
                return {};
            case State::Query:
                // The query is gathered raw and encoded when it ends; for special schemes the set
                // also encodes the apostrophe.
                if (c == '#' || c == kEof) {
                    auto set = special_ ? EncodeSet::SpecialQuery : EncodeSet::Query;
                    for (char b : buffer_)
                        percent_encode(*url_.query, static_cast<unsigned char>(b), set);
                    buffer_.clear();
                    if (c == '#') start_fragment();
                } else {
                    buffer_.push_back(static_cast<char>(c));
                }
                return {};
            case State::Fragment:
                // The end marker adds nothing; every other byte, including a later '#', goes to
                // the fragment.
                if (c != kEof)
                    percent_encode(*url_.fragment, static_cast<unsigned char>(c),
                                   EncodeSet::Fragment);
                return {};
        }
        return {};
    }

    Result<void> authority(int c) {
        // At each '@' the text buffered so far becomes userinfo, and a repeated '@' is kept as
        // %40. Only the first ':' overall splits username from password. For example, a:b@c@h
        // gives username a, password b%40c and host h.
        if (c == '@') {
            if (at_sign_seen_) buffer_ = "%40" + buffer_;
            at_sign_seen_ = true;
            for (char b : buffer_) {
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                percent_encode(password_token_seen_ ? url_.password : url_.username,
                               static_cast<unsigned char>(b), EncodeSet::Userinfo);
            }
            buffer_.clear();
        } else if (ends_segment(c)) {
            if (at_sign_seen_ && buffer_.empty()) return Failure{"empty host"};
            // Rewinds to just before the buffered text, so the Host state reads again only what
            // follows the last '@'.
            ptr_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_.push_back(static_cast<char>(c));
        }
        return {};
    }

    Result<void> host(int c) {
        // A colon inside brackets belongs to an IPv6 address, not to the port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return Failure{"empty host"};
            if (auto parsed = parse_host_into(buffer_); !parsed) return parsed;
            buffer_.clear();
            state_ = State::Port;
        } else if (ends_segment(c)) {
            --ptr_;
            // Only special schemes reject an empty host here.
            if (special_ && buffer_.empty()) return Failure{"empty host"};
            if (auto parsed = parse_host_into(buffer_); !parsed) return parsed;
            buffer_.clear();
            state_ = State::PathStart;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_.push_back(static_cast<char>(c));
        }
        return {};
    }

    Result<void> port(int c) {
        if (is_digit(c)) {
            // Checked after each digit, so the value fails as soon as it passes 65535. Leading
            // zeros are accepted: :00080 gives 80.
            port_value_ = port_value_ * 10 + (c - '0');
            if (port_value_ > 65535) return Failure{"invalid port number"};
            buffer_.push_back(static_cast<char>(c));
            return {};
        }
        if (ends_segment(c)) {
            if (!buffer_.empty()) {
                if (default_port(url_.scheme) == port_value_)
                    url_.port.reset();
                else
                    url_.port = port_value_;
                buffer_.clear();
            }
            state_ = State::PathStart;
            --ptr_;
            return {};
        }
        // Any other character, such as the letter in :8a, makes the URL invalid.
        return Failure{"invalid port number"};
    }

    void path(int c) {
        // A backslash ends a segment only for special schemes.
        if (ends_segment(c)) {
            bool slashed = slash(c);
            // '..' removes the last segment. When no slash follows, an empty segment keeps the
            // trailing slash: /a/b/.. gives /a/.
            if (double_dot(buffer_)) {
                shorten_path();
                if (!slashed) url_.path.emplace_back();
            } else if (single_dot(buffer_) && !slashed) {
                url_.path.emplace_back();
            } else if (!single_dot(buffer_)) {
                if (url_.scheme == "file" && url_.path.empty() && windows_drive_letter(buffer_))
                    buffer_[1] = ':';
                url_.path.push_back(buffer_);
            }
            buffer_.clear();
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            }
            return;
        }
        // Each byte is encoded with the path set as it arrives. '%' is not in that set, so escapes
        // already in the input pass through unchanged.
        percent_encode(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
    }

    std::string in_;
    std::ptrdiff_t ptr_ = 0;
    State state_ = State::SchemeStart;
    std::string buffer_;
    Url url_;
    bool special_ = false;
    bool at_sign_seen_ = false;
    bool password_token_seen_ = false;
    bool inside_brackets_ = false;
    int port_value_ = 0;
};

}  // namespace

bool Url::is_special() const {
    return special_scheme(scheme);
}

std::string Url::serialize(bool with_fragment) const {
    // Appends piece by piece (GCC 12 misreports "literal" + string under -Wrestrict).
    std::string out = scheme;
    out += ':';
    if (host) {
        out += "//";
        // Userinfo is written only when either part is non-empty; an empty password drops the
        // colon.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += *host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    }
    if (opaque_path) {
        out += opaque;
    } else {
        // Without a host, a path starting with an empty segment would begin with "//" and read as
        // an authority. The "/." keeps it a path: segments "", "x" give /.//x.
        if (!host && path.size() > 1 && path[0].empty()) out += "/.";
        for (const auto& segment : path) {
            out += '/';
            out += segment;
        }
    }
    if (query) {
        out += '?';
        out += *query;
    }
    // The fragment is written only when with_fragment is set and one is present, even if empty.
    if (with_fragment && fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

Result<Url> parse_url(std::string_view input) {
    // Preprocessing first means the parser never sees tabs, newlines or the surrounding spaces and
    // controls.
    return Parser(preprocess(input)).run();
}

}  // namespace kestrova::http
