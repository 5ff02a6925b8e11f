// The textual rendering of token streams: one line for `to_string`, one
// item or statement a line for `pretty`. Only kinds, text, spacing and
// delimiters matter, never spans, so equal token sequences render equally.
#include <string>
#include <string_view>

#include "token/token.h"
#include "token/words.h"

namespace mistrel {
namespace {

using words::one_of;

// Keywords that are written apart from what follows: `impl ::core`,
// `match (a, b)`, `&mut self`, and `async`, `dyn` and `yield` where they are
// keywords. The path keywords (`self`, `crate`), `true` and `false` are
// written like any other name; so are the reserved words that no code uses.
bool is_spaced_keyword(std::string_view w) {
  uint8_t kinds = words::kinds(w);
  if (kinds & words::kNeverRaw) return false;
  if (kinds & words::kStrict) return !one_of(w, {"true", "false"});
  return one_of(w, {"async", "dyn", "yield"});
}

// What the last thing written was, as far as the spacing of the next one
// cares.
enum class Prev : uint8_t {
  Start,        // nothing yet, or a fresh line
  Open,         // `(` or `[`
  OpenBrace,    // `{`, whose contents are padded
  Word,         // a name
  Lifetime,     // the name of a lifetime: `'a [T]`, `'a (T)`
  Keyword,      // a spaced keyword
  Literal,      //
  Close,        // `)` or `]`
  BraceClose,   // `}`: what follows starts afresh, `} ::path`
  Op,           // a binary operator, `,`, `;`, `:`
  Prefix,       // a unary operator, `#`, `$`: glued to what follows
  Quote,        // the `'` of a lifetime
  PathSep,      // `::`
  Dot,          // `.`, `..`
  AngleOpen,    // `<` of generics
  AngleClose,   // `>` of generics: `Vec<u8>::new`
  BinderClose,  // `>` of `impl<T>` or `for<'a>`: `impl<T> ::path`
  Bang,         // `!` of a macro call
  Postfix,      // `?` after an expression
  ClosureOpen,  // the first `|` of closure parameters
};

// Ends a value: what follows `&`, `*` or `-` there is a binary operator.
bool ends_value(Prev p) {
  return p == Prev::Word || p == Prev::Literal || p == Prev::Close || p == Prev::BraceClose ||
         p == Prev::AngleClose || p == Prev::BinderClose || p == Prev::Postfix;
}

// An operator of up to three characters as one number, so that the printer
// switches on it: code("::") == (':' | ':' << 8).
constexpr uint32_t code(std::string_view op) {
  uint32_t c = 0;
  for (size_t i = op.size(); i-- > 0;) c = c << 8 | static_cast<unsigned char>(op[i]);
  return c;
}

constexpr int kMaxIndent = 32;

// How far a `<` looks for the `>` that makes it generics.
constexpr int kAngleLookahead = 256;

class Printer {
 public:
  Printer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void print(TokenRange r) {
    const Token* t = r.begin;
    while (true) {
      while (!frames_.empty() && t >= frames_.back().end) close_frame();
      if (t >= r.end) break;
      if (t->is_group()) {
        // A group whose contents run past the end was seen through by a
        // cursor: its contents are printed, its delimiters not.
        if (t + t->size >= r.end) {
          ++t;
          continue;
        }
        open_frame(t);
        ++t;
      } else if (t->is_punct()) {
        t = punct(t, frame_end(r));
      } else {
        leaf(*t);
        ++t;
      }
    }
    while (!frames_.empty()) close_frame();
    if (pretty_ && !out_.empty() && out_.back() != '\n') out_ += '\n';
  }

 private:
  struct Frame {
    const Token* group;
    const Token* end;
    size_t angle_base;
    bool broken = false;     // pretty: one line per statement inside
    bool attribute = false;  // pretty: an attribute at the start of a line
    bool closure = false;    // between the `|`s of closure parameters
    bool macro = false;      // `name! { ... }`: an item or a statement
  };

  const Token* frame_end(TokenRange r) const {
    return frames_.empty() ? r.end : frames_.back().end;
  }

  // The innermost frame with visible delimiters, or null at the top level.
  const Frame* visible_frame() const {
    for (size_t i = frames_.size(); i-- > 0;) {
      if (frames_[i].group->delimiter() != Delimiter::None) return &frames_[i];
    }
    return nullptr;
  }

  // ---- writing ----------------------------------------------------------

  // Separates the next piece from the last: a newline when one is due, else
  // a space when `space`.
  void write(std::string_view text, bool space) {
    if (forced_space_ >= 0) space = forced_space_ != 0;
    forced_space_ = -1;
    last_punct_ = nullptr;
    if (newline_due_) {
      out_ += '\n';
      // Past a depth no one reads, lines stop moving right: the output of a
      // pathological input stays linear in its size.
      out_.append(static_cast<size_t>(indent_ < kMaxIndent ? indent_ : kMaxIndent) * 4, ' ');
      newline_due_ = false;
      at_line_start_ = true;
    } else if (space && !out_.empty() && !at_line_start_) {
      out_ += ' ';
    }
    out_ += text;
    at_line_start_ = false;
  }

  void newline() {
    if (pretty_ && !out_.empty()) newline_due_ = true;
  }

  // After `}` that closes a block or an item, the next statement or item
  // starts a line: not `} else`, `} = x`, `}, `, `})`.
  void after_block_close(const Token& next) {
    if (!block_closed_) return;
    block_closed_ = false;
    bool starts_line = false;
    switch (next.kind) {
      case TokenKind::Ident:
        starts_line = next.raw() || !one_of(next.text, {"else", "as", "if", "in"});
        break;
      case TokenKind::Literal:
        starts_line = true;
        break;
      case TokenKind::Punct:
        starts_line = next.ch == '#' || next.ch == ':' || next.ch == '\'';
        break;
      case TokenKind::Group:
        starts_line = next.delimiter() == Delimiter::Brace;
        break;
    }
    if (starts_line) newline();
  }

  // Nothing goes between `(`, `::`, `.`, a prefix operator and what follows.
  bool space_after_prev() const {
    switch (prev_) {
      case Prev::Start:
      case Prev::Open:
      case Prev::Prefix:
      case Prev::Quote:
      case Prev::PathSep:
      case Prev::Dot:
      case Prev::AngleOpen:
      case Prev::ClosureOpen:
        return false;
      default:
        return true;
    }
  }

  // ---- leaves -------------------------------------------------------------

  void leaf(const Token& t) {
    after_block_close(t);
    attribute_due_ = false;
    if (t.is_literal()) {
      write(t.text, space_after_prev());
      prev_ = Prev::Literal;
      prev_text_ = t.text;
      return;
    }
    // A lifetime's name, a field after `.` and a segment after `::` are
    // names whatever they spell.
    bool plain = t.raw() || prev_ == Prev::Quote || prev_ == Prev::Dot || prev_ == Prev::PathSep;
    bool keyword = !plain && is_spaced_keyword(t.text);
    bool space = space_after_prev();
    if (t.raw()) {
      write("r#", space);
      out_ += t.text;
    } else {
      write(t.text, space);
    }
    prev_ = prev_ == Prev::Quote ? Prev::Lifetime : keyword ? Prev::Keyword : Prev::Word;
    prev_text_ = t.text;
    if (keyword && one_of(t.text, {"if", "while", "match", "for"})) {
      condition_level_ = frames_.size();
    }
  }

  // Joint punctuation that spells an operator is written as one; returns the
  // entry after it.
  const Token* punct(const Token* t, const Token* end) {
    after_block_close(*t);
    char buf[3] = {};
    size_t len = operator_at(t, end, buf);
    std::string_view op(buf, len);
    uint32_t c = code(op);
    forced_space_ = forced_space(*t);
    bool attribute = attribute_due_;
    bool line_start = out_.empty() || at_line_start_ || newline_due_;
    if (c == '\'' && t + 1 < end && t[1].is_ident()) {
      write("'", space_after_prev());
      prev_ = Prev::Quote;
    } else {
      operator_(op, c, t, end);
    }
    // Pretty: an attribute that starts a line, `#[...]` or `#![...]`, ends it.
    attribute_due_ = (c == '#' && line_start) || (c == '!' && attribute);
    last_punct_ = &t[len - 1];
    last_unit_len_ = len;
    for (size_t i = 0; i < len; ++i) last_unit_[i] = buf[i];
    return t + len;
  }

  // Punctuation written next to punctuation keeps its spacing where that
  // matters: a joint run that spells no operator stays together (`-=>`),
  // and alone characters never run into one (`- =` is not `-=`). Returns
  // -1 when the usual rules decide.
  int forced_space(const Token& t) const {
    if (!last_punct_) return -1;
    char a = last_punct_->ch;
    if (last_punct_->spacing() == Spacing::Joint) return a == ',' || a == ';' || a == ':' ? -1 : 0;
    char pair[2] = {a, t.ch};
    if (words::is_compound_operator(std::string_view(pair, 2))) return 1;
    // `..` then `=` would read as `..=`.
    char triple[3] = {last_unit_[0], last_unit_[1], t.ch};
    return last_unit_len_ == 2 && words::is_compound_operator(std::string_view(triple, 3)) ? 1 : -1;
  }

  // The characters of the operator at `t` into `buf`; returns how many.
  size_t operator_at(const Token* t, const Token* end, char (&buf)[3]) const {
    size_t n = 0;
    for (const Token* p = t; p < end && n < 3 && p->is_punct(); ++p) {
      buf[n++] = p->ch;
      if (p->spacing() != Spacing::Joint) break;
    }
    // Inside generics every `>` closes one: `Vec<Vec<u8>>`.
    if (buf[0] == '>' && angles_.size() > angle_base()) return 1;
    for (size_t k = n; k >= 2; --k) {
      if (words::is_compound_operator(std::string_view(buf, k))) return k;
    }
    return 1;
  }

  void operator_(std::string_view op, uint32_t c, const Token* t, const Token* end) {
    switch (c) {
      case code("::"):
        path_sep();
        return;
      case code("<"):
        angle_open(t, end);
        return;
      case code(">"):
        if (angles_.size() <= angle_base()) break;
        {
          bool binder = angles_.back();
          angles_.pop_back();
          write(">", false);
          prev_ = binder ? Prev::BinderClose : Prev::AngleClose;
        }
        return;
      case code(","):
      case code(";"):
        write(op, false);
        prev_ = Prev::Op;
        separator(op[0]);
        return;
      case code(":"):
        write(op, false);
        prev_ = Prev::Op;
        return;
      case code("."):
      case code(".."):
      case code("..."):
      case code("..="): {
        // `x.0`, `1..2`, `, ..`; but `1 .?` and `1. .x` must not read as
        // the floats `1.` and `1..`.
        bool glued = ends_value(prev_) || !space_after_prev();
        if (prev_ == Prev::Literal && !prev_text_.empty()) {
          bool integer = prev_text_.find_first_not_of("0123456789_") == std::string_view::npos;
          bool next_ident = t + 1 < end && t[1].is_ident();
          if ((integer && c == '.' && !next_ident) || prev_text_.back() == '.') glued = false;
        }
        write(op, !glued);
        prev_ = Prev::Dot;
        return;
      }
      case code("?"):
        unary_or(op, Prev::Postfix, false);  // `x?`, `?Sized`
        return;
      case code("!"):
        if (prev_ == Prev::Word) {  // a macro call
          write(op, false);
          prev_ = Prev::Bang;
        } else {
          unary_or(op, Prev::Op, true);
        }
        return;
      case code("&"):
      case code("&&"):
      case code("*"):
      case code("-"):
        unary_or(op, Prev::Op, true);
        return;
      case code("|"):
      case code("||"):
        closure_bar(op);
        return;
      case code("#"):
      case code("$"):
      case code("~"):
        write(op, space_after_prev());
        prev_ = Prev::Prefix;
        return;
      default:
        break;
    }
    write(op, space_after_prev());
    prev_ = Prev::Op;
    if (c == code("=>")) condition_level_ = kNoCondition;  // after a match guard
  }

  // After a value `op` is `then`, written with a space before when `space`;
  // elsewhere it is a prefix: `-1`, `&self`, `*x`.
  void unary_or(std::string_view op, Prev then, bool space) {
    if (ends_value(prev_)) {
      write(op, space);
      prev_ = then;
    } else {
      write(op, space_after_prev());
      prev_ = Prev::Prefix;
    }
  }

  void path_sep() {
    bool space;
    switch (prev_) {
      case Prev::Keyword:
      case Prev::Op:
      case Prev::BinderClose:
      case Prev::BraceClose:
      case Prev::OpenBrace:
        space = true;
        break;
      default:
        space = false;
    }
    write("::", space);
    prev_ = Prev::PathSep;
  }

  // `Vec<u8>`, `impl<T>`, `<T as Trait>::X` open generics when a matching
  // `>` follows; otherwise `<` compares: `a < b`.
  void angle_open(const Token* t, const Token* end) {
    bool after_name = prev_ == Prev::Word || prev_ == Prev::PathSep;
    bool binder = prev_ == Prev::Keyword && one_of(prev_text_, {"impl", "for"});
    bool qualified = !after_name && !binder && !ends_value(prev_);
    if ((after_name || binder || qualified) && closes_angle(t + 1, end)) {
      write("<", qualified && space_after_prev());
      angles_.push_back(binder);
      prev_ = Prev::AngleOpen;
      return;
    }
    write("<", space_after_prev());
    prev_ = Prev::Op;
  }

  // Whether a `>` closes the `<` before `t` among its siblings, before
  // anything that cannot be inside generics.
  static bool closes_angle(const Token* t, const Token* end) {
    int depth = 1;
    char prev = 0;  // the punctuation just before, when joint to this one
    for (int seen = 0; t < end && seen < kAngleLookahead; ++seen) {
      if (t->is_group()) {
        // A const argument is a block: `Foo<{ N + 1 }>`.
        if (t->is_group(Delimiter::Brace) && prev != '<' && prev != ',' && prev != '=') {
          return false;
        }
        prev = 0;
        t = next_tree(t);
        continue;
      }
      if (t->is_ident()) {
        // A keyword that an expression or a pattern follows is never inside
        // generics.
        std::string_view w = t->text;
        if (!t->raw() && (words::is(w, words::kExprNext) || one_of(w, {"else", "let"}))) {
          return false;
        }
        prev = 0;
      } else if (t->is_punct()) {
        char c = t->ch;
        bool joint = t->spacing() == Spacing::Joint;
        char next = joint && t + 1 < end && t[1].is_punct() ? t[1].ch : 0;
        if (c == ';' || c == '|') return false;
        if ((c == '=' || c == '!') && next == '=') return false;
        if (c == '&' && next == '&') return false;
        if (c == '=' && next == '>') return false;
        if (c == '<' && next == '=') return false;
        if (c == '<') ++depth;
        if (c == '>' && prev != '-' && --depth == 0) return true;
        prev = joint ? c : (c == '<' || c == ',' || c == '=' ? c : 0);
      } else {
        prev = 0;
      }
      ++t;
    }
    return false;
  }

  // `|x| x + 1` and `|| x` are closures where a value starts; elsewhere `|`
  // is an operator.
  void closure_bar(std::string_view op) {
    bool single = op.size() == 1;  // `|`, not `||`
    Frame* f = frames_.empty() ? nullptr : &frames_.back();
    bool& open = f ? f->closure : top_closure_;
    if (single && open) {
      write(op, false);
      open = false;
      prev_ = Prev::Op;
    } else if (!ends_value(prev_)) {
      write(op, space_after_prev());
      if (single) {
        open = true;
        prev_ = Prev::ClosureOpen;
      } else {
        prev_ = Prev::Op;
      }
    } else {
      write(op, true);
      prev_ = Prev::Op;
    }
  }

  // Pretty: `;` ends a statement in a block or at the top, `,` a match arm
  // or a field in braces.
  void separator(char c) {
    const Frame* f = visible_frame();
    if (angles_.size() > angle_base() || (f ? f->closure : top_closure_)) return;
    if (c == ';' && (!f || f->broken)) newline();
    if (c == ',' && f && f->broken) newline();
  }

  size_t angle_base() const { return frames_.empty() ? 0 : frames_.back().angle_base; }

  // ---- groups -------------------------------------------------------------

  void open_frame(const Token* g) {
    Frame f{g, g + 1 + g->size, angles_.size()};
    Delimiter d = g->delimiter();
    if (d == Delimiter::None) {
      // Invisible: its contents read as if written in place.
      f.angle_base = angle_base();
      f.closure = frames_.empty() ? top_closure_ : frames_.back().closure;
      frames_.push_back(f);
      return;
    }
    after_block_close(*g);
    bool attribute = attribute_due_ && d == Delimiter::Bracket;
    attribute_due_ = false;
    switch (d) {
      case Delimiter::Parenthesis: {
        bool glued = prev_ == Prev::Word || prev_ == Prev::Close || prev_ == Prev::AngleClose ||
                     prev_ == Prev::Bang || prev_ == Prev::Postfix ||
                     (prev_ == Prev::Keyword && one_of(prev_text_, {"fn", "pub"}));
        write("(", !glued && space_after_prev());
        prev_ = Prev::Open;
        break;
      }
      case Delimiter::Bracket: {
        bool glued = prev_ == Prev::Word || prev_ == Prev::Close || prev_ == Prev::AngleClose ||
                     prev_ == Prev::Bang || prev_ == Prev::Postfix;
        write("[", !glued && space_after_prev());
        prev_ = Prev::Open;
        f.attribute = attribute;
        break;
      }
      case Delimiter::Brace: {
        // Only a path can start a struct literal: `if a { b }` and `=> { x }`
        // are blocks.
        bool literal = (prev_ == Prev::Word || prev_ == Prev::AngleClose) &&
                       condition_level_ != frames_.size();
        bool macro = prev_ == Prev::Bang;
        f.macro = macro;
        condition_level_ = kNoCondition;
        write("{", space_after_prev());
        prev_ = Prev::OpenBrace;
        if (pretty_ && g->size > 0 && !(literal && stays_inline(g)) &&
            !(macro && is_short_and_flat(g))) {
          f.broken = true;
          ++indent_;
          newline();
        }
        break;
      }
      case Delimiter::None:
        break;
    }
    frames_.push_back(f);
  }

  void close_frame() {
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.group->delimiter() == Delimiter::None) {
      if (!frames_.empty()) frames_.back().closure = f.closure;
      return;
    }
    angles_.truncate(f.angle_base);
    block_closed_ = false;
    attribute_due_ = false;
    switch (f.group->delimiter()) {
      case Delimiter::Parenthesis:
        write(")", false);
        break;
      case Delimiter::Bracket:
        write("]", false);
        break;
      case Delimiter::Brace:
        if (f.broken) {
          --indent_;
          newline();
          write("}", false);
        } else {
          write("}", prev_ != Prev::OpenBrace);
        }
        block_closed_ = pretty_ && (f.broken || f.macro || f.group->size == 0);
        break;
      case Delimiter::None:
        break;
    }
    prev_ = f.group->delimiter() == Delimiter::Brace ? Prev::BraceClose : Prev::Close;
    if (f.attribute) newline();
  }

  // Pretty: few tokens, no block inside and no statement.
  static bool is_short_and_flat(const Token* g) {
    constexpr uint32_t kMaxInline = 12;
    if (g->size > kMaxInline) return false;
    TokenRange c = contents(g);
    for (const Token* t = c.begin; t < c.end; ++t) {
      if (t->is_group(Delimiter::Brace) || t->is_punct(';')) return false;
    }
    return true;
  }

  // Pretty: a short struct literal or pattern stays on its line
  // (`Self { a: 1 }`, `E::A { source, .. }`); every other block breaks.
  static bool stays_inline(const Token* g) {
    if (!is_short_and_flat(g)) return false;
    TokenRange c = contents(g);
    // Each field is `name`, `name: ...`, `ref mut name`, `0: ...` or `..rest`.
    bool field_start = true;
    for (const Token* t = c.begin; t < c.end; t = next_tree(t)) {
      if (field_start) {
        const Token* n = t;
        while (n < c.end && (n->is_word("ref") || n->is_word("mut"))) ++n;
        if (n < c.end && n->is_punct('.')) {
          field_start = false;
          t = n;
          continue;
        }
        bool name =
            n < c.end &&
            ((n->is_ident() && (n->raw() || !is_spaced_keyword(n->text))) ||
             (n->is_literal() && !n->text.empty() && n->text[0] >= '0' && n->text[0] <= '9'));
        if (!name) return false;
        const Token* after = n + 1;
        bool field = after >= c.end || after->is_punct(',') ||
                     (after->is_punct(':') && !(after->spacing() == Spacing::Joint &&
                                                after + 1 < c.end && after[1].is_punct(':')));
        if (!field) return false;
        field_start = false;
        t = n;
        continue;
      }
      if (t->is_punct('=') && t->spacing() == Spacing::Joint && t + 1 < c.end &&
          t[1].is_punct('>')) {
        return false;
      }
      if (t->is_punct(',')) field_start = true;
    }
    return true;
  }

  std::string& out_;
  bool pretty_;
  int forced_space_ = -1;  // for the next `write`: 1 space, 0 none, -1 as asked
  Vec<Frame> frames_;
  Vec<bool> angles_;  // open generics; true for `impl<` and `for<`
  Prev prev_ = Prev::Start;
  std::string_view prev_text_;
  const Token* last_punct_ = nullptr;  // when the last thing written was one
  char last_unit_[3] = {};             // and the operator it ended
  size_t last_unit_len_ = 0;
  // The frame depth of the `if`, `while`, `match` or `for` whose block is the
  // next brace at that depth.
  static constexpr size_t kNoCondition = static_cast<size_t>(-1);
  size_t condition_level_ = kNoCondition;
  bool top_closure_ = false;
  int indent_ = 0;
  bool newline_due_ = false;
  bool at_line_start_ = false;
  bool block_closed_ = false;
  bool attribute_due_ = false;
};

}  // namespace

void render(TokenRange r, std::string& out) { Printer(out, false).print(r); }

std::string to_string(TokenRange r) {
  std::string out;
  render(r, out);
  return out;
}

std::string pretty(TokenRange r) {
  std::string out;
  Printer(out, true).print(r);
  return out;
}

}  // namespace mistrel
