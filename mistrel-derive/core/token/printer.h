#pragma once

// The printer behind `render` (token.h): the textual rendering of token
// streams, on one line or, for people, one item or statement a line. Only
// kinds, text, spacing and delimiters matter, never spans, so equal token
// sequences render equally. The shipped core instantiates the one-line form
// alone (print.cpp); tests and tools the pretty one (`pretty`,
// lex/test_host.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "token/token.h"
#include "token/words.h"

namespace mistrel::printer {

using words::one_of;

// Keywords that are written apart from what follows: `impl ::core`,
// `match (a, b)`, `&mut self`, and `async`, `dyn` and `yield` where they are
// keywords. The path keywords (`self`, `crate`), `true` and `false` are
// written like any other name; so are the reserved words that no code uses.
inline bool is_spaced_keyword(std::string_view w) {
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

constexpr uint32_t bit(Prev p) { return uint32_t{1} << static_cast<int>(p); }

// Ends a value: what follows `&`, `*` or `-` there is a binary operator.
inline bool ends_value(Prev p) {
  constexpr uint32_t kEndsValue = bit(Prev::Word) | bit(Prev::Literal) | bit(Prev::Close) |
                                  bit(Prev::BraceClose) | bit(Prev::AngleClose) |
                                  bit(Prev::BinderClose) | bit(Prev::Postfix);
  return (kEndsValue & bit(p)) != 0;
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

// A plain aggregate, `Printer<false>{out}`: no constructor to emit. The
// pretty form's own steps are compiled only where it is instantiated.
template <bool kPretty>
struct Printer {
  void print(TokenRange r) {
    const Token* t = r.begin;
    while (true) {
      // A frame closes where its contents end; at the end, all of them do.
      if (!frames_.empty() && (t >= frames_.back().end || t >= r.end)) {
        Frame f = frames_.back();
        frames_.pop_back();
        Delimiter d = f.group->delimiter();
        if (d == Delimiter::None) {
          if (!frames_.empty()) frames_.back().closure = f.closure;
          continue;
        }
        angles_.truncate(f.angle_base);
        if constexpr (kPretty) {
          block_closed_ = d == Delimiter::Brace && (f.broken || f.macro || f.group->size == 0);
          attribute_due_ = false;
          if (f.broken) {
            --indent_;
            newline();
          }
        }
        if (d == Delimiter::Brace) {
          write("}", !f.broken && prev_ != Prev::OpenBrace);
          prev_ = Prev::BraceClose;
        } else {
          write(d == Delimiter::Parenthesis ? ")" : "]", false);
          prev_ = Prev::Close;
        }
        if (f.attribute) newline();
        continue;
      }
      if (t >= r.end) break;
      // A group whose contents run past the end was seen through by a
      // cursor: its contents are printed, its delimiters not.
      if (t->is_group() && t + t->size >= r.end) {
        ++t;
        continue;
      }
      // After `}` that closes a block or an item, the next statement or item
      // starts a line: not `} else`, `} = x`, `}, `, `})`. What an invisible
      // group holds decides.
      if (kPretty && block_closed_ && !t->is_group(Delimiter::None)) {
        block_closed_ = false;
        bool starts_line = false;
        switch (t->kind) {
          case TokenKind::Ident:
            starts_line = t->raw() || !one_of(t->text, {"else", "as", "if", "in"});
            break;
          case TokenKind::Literal:
            starts_line = true;
            break;
          case TokenKind::Punct:
            starts_line = t->ch == '#' || t->ch == ':' || t->ch == '\'';
            break;
          case TokenKind::Group:
            starts_line = t->delimiter() == Delimiter::Brace;
            break;
        }
        if (starts_line) newline();
      }
      if (t->is_group()) {
        const Token* g = t++;
        Frame f{g, g + 1 + g->size, angles_.size()};
        Delimiter d = g->delimiter();
        if (d == Delimiter::None) {
          // Invisible: its contents read as if written in place.
          f.angle_base = angle_base();
          f.closure = frames_.empty() ? top_closure_ : frames_.back().closure;
        } else {
          bool attribute = attribute_due_ && d == Delimiter::Bracket;
          attribute_due_ = false;
          switch (d) {
            case Delimiter::Parenthesis: {
              bool glued = prev_ == Prev::Word || prev_ == Prev::Close ||
                           prev_ == Prev::AngleClose || prev_ == Prev::Bang ||
                           prev_ == Prev::Postfix ||
                           (prev_ == Prev::Keyword && one_of(prev_text_, {"fn", "pub"}));
              write("(", !glued && space_after_prev());
              prev_ = Prev::Open;
              break;
            }
            case Delimiter::Bracket: {
              bool glued = prev_ == Prev::Word || prev_ == Prev::Close ||
                           prev_ == Prev::AngleClose || prev_ == Prev::Bang ||
                           prev_ == Prev::Postfix;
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
              if constexpr (kPretty) {
                if (g->size > 0 && !(literal && stays_inline(g, true)) &&
                    !(macro && stays_inline(g, false))) {
                  f.broken = true;
                  ++indent_;
                  newline();
                }
              }
              break;
            }
            case Delimiter::None:
              break;
          }
        }
        frames_.push_back(f);
      } else if (t->is_punct()) {
        t = punct(t, frame_end(r));
      } else {
        // A literal or a name. A lifetime's name, a field after `.` and a
        // segment after `::` are names whatever they spell.
        attribute_due_ = false;
        bool name = t->is_ident();
        bool plain = !name || t->raw() || prev_ == Prev::Quote || prev_ == Prev::Dot ||
                     prev_ == Prev::PathSep;
        bool keyword = !plain && is_spaced_keyword(t->text);
        write(t->raw() ? "r#" : t->text, space_after_prev());
        if (t->raw()) out_ += t->text;
        prev_ = !name                  ? Prev::Literal
                : prev_ == Prev::Quote ? Prev::Lifetime
                : keyword              ? Prev::Keyword
                                       : Prev::Word;
        prev_text_ = t->text;
        if (keyword && one_of(t->text, {"if", "while", "match", "for"})) {
          condition_level_ = frames_.size();
        }
        ++t;
      }
    }
    if constexpr (kPretty) {
      if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    }
  }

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

  // ---- writing ----------------------------------------------------------

  // Separates the next piece from the last: a newline when one is due, else
  // a space when `space`.
  void write(std::string_view text, bool space) {
    if (forced_space_ >= 0) space = forced_space_ != 0;
    forced_space_ = -1;
    last_punct_ = nullptr;
    if constexpr (kPretty) {
      if (newline_due_) {
        out_ += '\n';
        // Past a depth no one reads, lines stop moving right: the output of a
        // pathological input stays linear in its size.
        out_.append(static_cast<size_t>(indent_ < kMaxIndent ? indent_ : kMaxIndent) * 4, ' ');
        newline_due_ = false;
        at_line_start_ = true;
      }
      if (space && !out_.empty() && !at_line_start_) out_ += ' ';
      at_line_start_ = false;
    } else {
      if (space && !out_.empty()) out_ += ' ';
    }
    out_ += text;
  }

  void newline() {
    if constexpr (kPretty) {
      if (!out_.empty()) newline_due_ = true;
    }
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

  // Joint punctuation that spells an operator is written as one; returns the
  // entry after it.
  const Token* punct(const Token* t, const Token* end) {
    // The characters of the operator at `t`.
    char buf[3] = {};
    size_t n = 0;
    for (const Token* p = t; p < end && n < 3 && p->is_punct(); ++p) {
      buf[n++] = p->ch;
      if (p->spacing() != Spacing::Joint) break;
    }
    size_t len = 1;
    // Inside generics every `>` closes one: `Vec<Vec<u8>>`.
    if (buf[0] != '>' || angles_.size() <= angle_base()) {
      for (size_t k = n; k >= 2 && len == 1; --k) {
        if (words::is_compound_operator(std::string_view(buf, k))) len = k;
      }
    }
    std::string_view op(buf, len);
    uint32_t c = code(op);
    // Punctuation written next to punctuation keeps its spacing where that
    // matters: a joint run that spells no operator stays together (`-=>`),
    // and alone characters never run into one (`- =` is not `-=`; `..` then
    // `=` would read as `..=`). Otherwise the usual rules decide.
    if (last_punct_) {
      char a = last_punct_->ch;
      char pair[2] = {a, t->ch};
      char triple[3] = {last_unit_[0], last_unit_[1], t->ch};
      if (last_punct_->spacing() == Spacing::Joint) {
        if (a != ',' && a != ';' && a != ':') forced_space_ = 0;
      } else if (words::is_compound_operator(std::string_view(pair, 2)) ||
                 (last_unit_len_ == 2 &&
                  words::is_compound_operator(std::string_view(triple, 3)))) {
        forced_space_ = 1;
      }
    }
    bool attribute = attribute_due_;
    bool line_start = out_.empty() || at_line_start_ || newline_due_;
    // How the operator is written: with a space before it or not, and what
    // it leaves behind. By default, a binary operator.
    bool space = space_after_prev();
    Prev next = Prev::Op;
    // `!`, `&`, `*`, `-` and `?` after a value are operators (`a - b`, `x?`);
    // elsewhere prefixes: `-1`, `&self`, `*x`, `?Sized`.
    bool after_value = ends_value(prev_);
    switch (c) {
      case code("'"):
        if (t + 1 < end && t[1].is_ident()) next = Prev::Quote;
        break;
      case code("::"):
        space = prev_ == Prev::Keyword || prev_ == Prev::Op || prev_ == Prev::BinderClose ||
                prev_ == Prev::BraceClose || prev_ == Prev::OpenBrace;
        next = Prev::PathSep;
        break;
      case code("<"): {
        // `Vec<u8>`, `impl<T>`, `<T as Trait>::X` open generics when a
        // matching `>` follows; otherwise `<` compares: `a < b`.
        bool after_name = prev_ == Prev::Word || prev_ == Prev::PathSep;
        bool binder = prev_ == Prev::Keyword && one_of(prev_text_, {"impl", "for"});
        bool qualified = !after_name && !binder && !after_value;
        if ((after_name || binder || qualified) && closes_angle(t + 1, end)) {
          space = qualified && space;
          angles_.push_back(binder ? 1 : 0);
          next = Prev::AngleOpen;
        }
        break;
      }
      case code(">"):
        if (angles_.size() > angle_base()) {
          space = false;
          next = angles_.back() != 0 ? Prev::BinderClose : Prev::AngleClose;
          angles_.pop_back();
        }
        break;
      case code(","):
      case code(";"):
      case code(":"):
        space = false;
        break;
      case code("."):
      case code(".."):
      case code("..."):
      case code("..="): {
        // `x.0`, `1..2`, `, ..`; but `1 .?` and `1. .x` must not read as
        // the floats `1.` and `1..`.
        bool glued = after_value || !space;
        if (prev_ == Prev::Literal && !prev_text_.empty()) {
          bool integer = true;
          for (char d : prev_text_) integer = integer && ((d >= '0' && d <= '9') || d == '_');
          bool next_ident = t + 1 < end && t[1].is_ident();
          if ((integer && c == '.' && !next_ident) || prev_text_.back() == '.') glued = false;
        }
        space = !glued;
        next = Prev::Dot;
        break;
      }
      case code("?"):
        if (after_value) {
          space = false;
          next = Prev::Postfix;
        } else {
          next = Prev::Prefix;
        }
        break;
      case code("!"):
        if (prev_ == Prev::Word) {  // a macro call
          space = false;
          next = Prev::Bang;
          break;
        }
        [[fallthrough]];
      case code("&"):
      case code("&&"):
      case code("*"):
      case code("-"):
        if (after_value) {
          space = true;
        } else {
          next = Prev::Prefix;
        }
        break;
      case code("|"):
      case code("||"): {
        // `|x| x + 1` and `|| x` are closures where a value starts;
        // elsewhere `|` is an operator.
        bool single = len == 1;  // `|`, not `||`
        bool& open = frames_.empty() ? top_closure_ : frames_.back().closure;
        if (single && open) {
          space = false;
          open = false;
        } else if (!after_value) {
          if (single) {
            open = true;
            next = Prev::ClosureOpen;
          }
        } else {
          space = true;
        }
        break;
      }
      case code("#"):
      case code("$"):
      case code("~"):
        next = Prev::Prefix;
        break;
      case code("=>"):
        condition_level_ = kNoCondition;  // after a match guard
        break;
      default:
        break;
    }
    write(op, space);
    prev_ = next;
    if (kPretty && (c == code(",") || c == code(";"))) {
      // Pretty: `;` ends a statement in a block or at the top, `,` a match
      // arm or a field in braces, in the innermost frame with visible
      // delimiters.
      const Frame* f = nullptr;
      for (size_t i = frames_.size(); i-- > 0 && !f;) {
        if (frames_[i].group->delimiter() != Delimiter::None) f = &frames_[i];
      }
      bool inside = angles_.size() > angle_base() || (f ? f->closure : top_closure_);
      if (!inside && (f ? f->broken : c == code(";"))) newline();
    }
    // Pretty: an attribute that starts a line, `#[...]` or `#![...]`, ends it.
    attribute_due_ = (c == '#' && line_start) || (c == '!' && attribute);
    last_punct_ = &t[len - 1];
    last_unit_len_ = len;
    for (size_t i = 0; i < len; ++i) last_unit_[i] = buf[i];
    return t + len;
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

  size_t angle_base() const { return frames_.empty() ? 0 : frames_.back().angle_base; }

  // ---- groups -------------------------------------------------------------

  // Pretty: a short struct literal or pattern stays on its line
  // (`Self { a: 1 }`, `E::A { source, .. }`), and so does a short macro body;
  // every other block breaks. Short is few tokens, no block inside and no
  // statement; `fields`, that each is a field.
  static bool stays_inline(const Token* g, bool fields) {
    constexpr uint32_t kMaxInline = 12;
    if (g->size > kMaxInline) return false;
    TokenRange c = contents(g);
    for (const Token* t = c.begin; t < c.end; ++t) {
      if (t->is_group(Delimiter::Brace) || t->is_punct(';')) return false;
    }
    if (!fields) return true;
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

  Text& out_;
  int forced_space_ = -1;  // for the next `write`: 1 space, 0 none, -1 as asked
  Vec<Frame> frames_{};
  Vec<size_t> angles_{};  // open generics; 1 for `impl<` and `for<`, else 0
  Prev prev_ = Prev::Start;
  std::string_view prev_text_{};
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

}  // namespace mistrel::printer
