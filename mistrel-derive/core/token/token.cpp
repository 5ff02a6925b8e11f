#include "token/token.h"

#include <cstring>
#include <memory>

namespace mistrel {

Token Token::ident(std::string_view text, Span span, bool raw) {
  Token t;
  t.kind = TokenKind::Ident;
  t.flag = raw ? 1 : 0;
  t.span = span;
  t.text = text;
  return t;
}

Token Token::punct(char ch, Spacing spacing, Span span) {
  Token t;
  t.kind = TokenKind::Punct;
  t.flag = static_cast<uint8_t>(spacing);
  t.ch = ch;
  t.span = span;
  return t;
}

Token Token::literal(std::string_view text, Span span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.text = text;
  return t;
}

void TokenStream::push(const Token& t) { tokens_.push_back(t); }

void TokenStream::push_ident(std::string_view text, Span span, bool raw) {
  tokens_.push_back(Token::ident(text, span, raw));
}

void TokenStream::push_punct(char ch, Spacing spacing, Span span) {
  tokens_.push_back(Token::punct(ch, spacing, span));
}

void TokenStream::push_op(std::string_view op, Span span) {
  for (size_t i = 0; i < op.size(); ++i) {
    push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span);
  }
}

void TokenStream::push_literal(std::string_view text, Span span) {
  tokens_.push_back(Token::literal(text, span));
}

size_t TokenStream::open_group(Delimiter d, Span open) {
  Token t;
  t.kind = TokenKind::Group;
  t.flag = static_cast<uint8_t>(d);
  t.span = open;
  t.open = open;
  t.close = open;
  tokens_.push_back(t);
  return tokens_.size() - 1;
}

void TokenStream::close_group(size_t index) {
  tokens_[index].size = static_cast<uint32_t>(tokens_.size() - index - 1);
}

void TokenStream::close_group(size_t index, Span close, Span whole) {
  close_group(index);
  tokens_[index].close = close;
  tokens_[index].span = whole;
}

void TokenStream::append(TokenRange r) {
  tokens_.reserve(tokens_.size() + r.size());
  for (const Token* t = r.begin; t < r.end; ++t) {
    // A group whose contents run past the end was seen through by a cursor:
    // keep its contents, drop its header.
    if (t->is_group() && t + t->size >= r.end) continue;
    tokens_.push_back(*t);
  }
}

// ---------------------------------------------------------------------------
// Arena: interned text lives in chunks that only grow within a call.

namespace {

struct Arena {
  static constexpr size_t kChunk = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks;
  std::vector<size_t> capacities;
  size_t used = 0;  // bytes used in the last chunk
  size_t depth = 0;

  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    if (chunks.empty() || used + text.size() > capacities.back()) {
      size_t cap = text.size() > kChunk ? text.size() : kChunk;
      chunks.push_back(std::make_unique<char[]>(cap));
      capacities.push_back(cap);
      used = 0;
    }
    char* p = chunks.back().get() + used;
    std::memcpy(p, text.data(), text.size());
    used += text.size();
    return {p, text.size()};
  }
};

thread_local Arena arena;

}  // namespace

std::string_view intern(std::string_view text) { return arena.store(text); }

ArenaScope::ArenaScope() : mark_(arena.chunks.size()) {
  ++arena.depth;
  // Later text goes into fresh chunks, so everything since the mark can be
  // freed whole when the scope closes.
  arena.used = arena.chunks.empty() ? 0 : arena.capacities.back();
}

ArenaScope::~ArenaScope() {
  --arena.depth;
  arena.chunks.resize(mark_);
  arena.capacities.resize(mark_);
  arena.used = arena.chunks.empty() ? 0 : arena.capacities.back();
}

// ---------------------------------------------------------------------------
// Rendering.

namespace {

// Words after which `::` or `(` is spaced: `impl ::core::...`, `match (a,)`.
bool spaced_keyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "as",  "async", "break", "const", "continue", "dyn",    "else",  "enum",
      "fn",  "for",   "if",    "impl",  "in",       "let",    "loop",  "match",
      "mod", "move",  "mut",   "pub",   "ref",      "return", "static", "struct",
      "trait", "type", "unsafe", "use", "where",    "while",  "yield",
  };
  for (std::string_view k : kWords) {
    if (k == w) return true;
  }
  return false;
}

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void print(TokenRange r) {
    // Closing delimiters wait on a stack of where each group ends.
    std::vector<std::pair<const Token*, const Token*>> open;  // (end, group)
    for (const Token* t = r.begin; t < r.end;) {
      while (!open.empty() && t >= open.back().first) close(open);
      if (t->is_group()) {
        if (t + t->size >= r.end) {  // seen-through invisible group
          ++t;
          continue;
        }
        opening(*t);
        open.emplace_back(t + 1 + t->size, t);
        ++t;
        continue;
      }
      leaf(*t);
      ++t;
    }
    while (!open.empty()) close(open);
  }

 private:
  enum class Prev { Start, OpenDelim, CloseDelim, Ident, Keyword, Literal, Punct };

  void close(std::vector<std::pair<const Token*, const Token*>>& open) {
    const Token* g = open.back().second;
    open.pop_back();
    switch (g->delimiter()) {
      case Delimiter::Parenthesis: out_ += ')'; break;
      case Delimiter::Bracket: out_ += ']'; break;
      case Delimiter::Brace:
        if (prev_ != Prev::OpenDelim) out_ += ' ';
        out_ += '}';
        break;
      case Delimiter::None: break;
    }
    if (g->delimiter() != Delimiter::None) set(Prev::CloseDelim);
  }

  void opening(const Token& g) {
    switch (g.delimiter()) {
      case Delimiter::Parenthesis:
        if (space_before_paren()) out_ += ' ';
        out_ += '(';
        break;
      case Delimiter::Bracket:
        if (prev_ != Prev::Start && !glued_ && !(prev_punct_ == '#') && prev_ != Prev::Ident &&
            prev_ != Prev::OpenDelim)
          out_ += ' ';
        out_ += '[';
        break;
      case Delimiter::Brace:
        if (prev_ != Prev::Start && prev_ != Prev::OpenDelim) out_ += ' ';
        out_ += "{ ";
        break;
      case Delimiter::None: return;
    }
    set(Prev::OpenDelim);
    if (g.delimiter() == Delimiter::Brace) brace_opened_ = true;
  }

  bool space_before_paren() const {
    if (prev_ == Prev::Start || prev_ == Prev::OpenDelim) return false;
    if (prev_ == Prev::Ident || prev_ == Prev::CloseDelim) return false;
    if (prev_ == Prev::Punct) return !glued_ && prev_punct_ != '!' && prev_punct_ != '&' &&
                                     prev_punct_ != '*' && prev_punct_ != '-' && !angle_open_;
    return prev_ != Prev::Keyword ? false : true;
  }

  void leaf(const Token& t) {
    switch (t.kind) {
      case TokenKind::Ident: {
        bool kw = !t.raw() && spaced_keyword(t.text);
        if (needs_space_before_word()) out_ += ' ';
        if (t.raw()) out_ += "r#";
        out_ += t.text;
        set(kw ? Prev::Keyword : Prev::Ident);
        break;
      }
      case TokenKind::Literal:
        if (needs_space_before_word()) out_ += ' ';
        out_ += t.text;
        set(Prev::Literal);
        break;
      case TokenKind::Punct: punct(t); break;
      case TokenKind::Group: break;
    }
  }

  bool needs_space_before_word() const {
    if (prev_ == Prev::Start || prev_ == Prev::OpenDelim) return brace_opened_ ? false : false;
    if (prev_ == Prev::Punct) {
      if (glued_) return false;
      switch (prev_punct_) {
        case '.': case '#': case '$': return false;
        case ':': return !last_was_path_sep_;
        case '&': case '*': case '!': case '-': return prefix_;
        case '<': return !angle_open_ || !prefix_ ? !angle_open_ : false;
        default: return true;
      }
    }
    return true;
  }

  void punct(const Token& t) {
    char c = t.ch;
    bool continues = glued_;  // second half of `::`, `=>`, `->`, ...
    bool space = true;
    if (prev_ == Prev::Start || prev_ == Prev::OpenDelim || continues) space = false;
    if (!continues) {
      switch (c) {
        case ',': case ';': case '.': case '?': space = false; break;
        case ':':
          // `a: B`, but `a::b` and `::core` after a word that is not spaced.
          if (t.spacing() == Spacing::Joint) {
            space = space && !(prev_ == Prev::Ident || (prev_ == Prev::Punct && prev_punct_ == '>' &&
                                                        closed_angle_));
          } else {
            space = false;
          }
          break;
        case '!':
          if (prev_ == Prev::Ident) space = false;
          break;
        case '<':
          if (prev_ == Prev::Ident || prev_ == Prev::Keyword ||
              (prev_ == Prev::Punct && prev_punct_ == ':' && !glued_ && last_was_path_sep_)) {
            space = false;
            ++angle_depth_;
            angle_open_ = true;
          }
          break;
        case '>':
          if (angle_depth_ > 0 && t.spacing() == Spacing::Alone) {
            space = false;
            --angle_depth_;
          }
          break;
        case '\'':
          break;
        default: break;
      }
      if (prev_ == Prev::Punct && !glued_ &&
          (prev_punct_ == '.' || prev_punct_ == '#' || prev_punct_ == '$' ||
           (prev_punct_ == '<' && angle_open_ && c != '<') ||
           ((prev_punct_ == '&' || prev_punct_ == '*' || prev_punct_ == '!' ||
             prev_punct_ == '-') &&
            prefix_)))
        space = false;
    }
    if (space) out_ += ' ';
    out_ += c;
    bool was_path_sep = continues && prev_punct_ == ':' && c == ':';
    bool prefix = false;
    if (!continues && (c == '&' || c == '*' || c == '!' || c == '-')) {
      prefix = prev_ == Prev::Start || prev_ == Prev::OpenDelim || prev_ == Prev::Keyword ||
               (prev_ == Prev::Punct && prev_punct_ != ')');
    }
    closed_angle_ = (c == '>' && !space && !continues);
    if (c != '<') angle_open_ = false;
    prev_ = Prev::Punct;
    prev_punct_ = c;
    glued_ = t.spacing() == Spacing::Joint;
    prefix_ = prefix;
    last_was_path_sep_ = was_path_sep || (c == ':' && glued_);
    brace_opened_ = false;
  }

  void set(Prev p) {
    prev_ = p;
    glued_ = false;
    prefix_ = false;
    angle_open_ = false;
    closed_angle_ = false;
    last_was_path_sep_ = false;
    brace_opened_ = p == Prev::OpenDelim && brace_opened_;
  }

  std::string& out_;
  Prev prev_ = Prev::Start;
  char prev_punct_ = 0;
  bool glued_ = false;
  bool prefix_ = false;
  bool angle_open_ = false;
  bool closed_angle_ = false;
  bool last_was_path_sep_ = false;
  bool brace_opened_ = false;
  int angle_depth_ = 0;
};

}  // namespace

void render(TokenRange r, std::string& out) { Printer(out).print(r); }

std::string to_string(TokenRange r) {
  std::string out;
  render(r, out);
  return out;
}

}  // namespace mistrel
