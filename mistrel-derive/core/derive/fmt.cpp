#include "derive/fmt.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "derive/private.h"
#include "derive/scan_expr.h"
#include "parse/parse.h"
#include "quote/quote.h"

namespace mistrel::fmt {
namespace {

using attr::Trait;
using parse::Cursor;
using unraw::IdentUnraw;
using unraw::MemberUnraw;

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// `name =` but not `name == x`, at `c`.
bool peek_named_argument(const Cursor& c) {
  Cursor f = c;
  return f.ident() != nullptr && f.peek_punct("=") && !f.peek_punct("==");
}

bool peek_comma(const Cursor& c) {
  const Token* t = c.peek();
  return t != nullptr && t->is_punct(',');
}

// Takes `name =`, which `peek_named_argument` saw, into `named`.
void take_named_argument(Cursor& c, FmtArguments& out) {
  if (Result<IdentUnraw> name = IdentUnraw::parse(c)) out.named.insert(*std::move(name));
  c.punct("=");
}

}  // namespace

Result<FmtArguments> try_explicit_named_args(Cursor& c) {
  FmtArguments out;
  while (!c.eof()) {
    if (!c.punct(",")) return c.expected("`,`");
    if (c.eof()) break;  // a trailing comma
    const Token* positional = nullptr;
    if (peek_named_argument(c)) {
      take_named_argument(c, out);
    } else {
      positional = c.pos();
    }
    // Our parser reads no expressions (it could not read `{ trait Tr {} }`
    // as a block holding an item): the scanner alone finds where one ends.
    if (Result<void> r = scan_expr::scan_expr(c); !r) return std::move(r).error();
    if (positional && !out.first_unnamed) out.first_unnamed = between(positional, c.pos());
  }
  return out;
}

Result<FmtArguments> fallback_explicit_named_args(Cursor& c) {
  FmtArguments out;
  while (!c.eof()) {
    if (peek_comma(c)) {
      Cursor after_comma = c;
      after_comma.punct(",");
      if (peek_named_argument(after_comma)) {
        c = after_comma;
        take_named_argument(c, out);
        continue;
      }
    }
    c.next();
  }
  return out;
}

FmtArguments explicit_named_args(Cursor& c) {
  Cursor fork = c;
  if (Result<FmtArguments> exact = try_explicit_named_args(fork)) {
    c = fork;
    return *std::move(exact);
  }
  fork = c;
  if (Result<FmtArguments> approximate = fallback_explicit_named_args(fork)) {
    c = fork;
    return *std::move(approximate);
  }
  while (c.tree() != nullptr) {
  }
  return {};
}

TokenStream between(const Token* begin, const Token* end) {
  TokenStream out;
  bool collected = false;
  for (const Token* t = begin; t < end;) {
    const Token* next = next_tree(t);
    if (end < next) {
      // `end` lies inside this tree: an invisible group is seen through.
      if (t->is_group(Delimiter::None)) {
        ++t;
        continue;
      }
      if (!collected) out.append(TokenRange{t, next});
      break;
    }
    out.append(TokenRange{t, next});
    collected = true;
    t = next;
  }
  return out;
}

std::string_view take_int(std::string_view& rest) {
  size_t n = 0;
  while (n < rest.size() && is_digit(rest[n])) ++n;
  std::string_view taken = rest.substr(0, n);
  rest.remove_prefix(n);
  return taken;
}

std::string_view take_ident(std::string_view& rest) {
  size_t n = 0;
  while (n < rest.size() && (is_letter(rest[n]) || is_digit(rest[n]) || rest[n] == '_')) ++n;
  std::string_view taken = rest.substr(0, n);
  rest.remove_prefix(n);
  return taken;
}

// ---------------------------------------------------------------------------
// Shorthand expansion.

namespace {

// The trait a placeholder's spec asks for, by its last character alone:
// `{x:#?}` is Debug, `{x:>8}` Display. An empty spec is Display through the
// adapter, which also lets `{path}` display a `Path`.
struct Formatting {
  Trait trait = Trait::Display;
  bool adapted = false;
};

Formatting formatting(std::string_view spec) {
  if (spec.empty()) return {Trait::Display, true};
  switch (spec.back()) {
    case '?':
      return {Trait::Debug};
    case 'o':
      return {Trait::Octal};
    case 'x':
      return {Trait::LowerHex};
    case 'X':
      return {Trait::UpperHex};
    case 'p':
      return {Trait::Pointer};
    case 'b':
      return {Trait::Binary};
    case 'e':
      return {Trait::LowerExp};
    case 'E':
      return {Trait::UpperExp};
    default:
      return {Trait::Display};
  }
}

// The three families of locals; a field has at most one binding in each.
enum class LocalKind : uint8_t { Field = 1, Display = 2, Pointer = 4 };

LocalKind local_kind(Formatting f) {
  if (f.adapted) return LocalKind::Display;
  return f.trait == Trait::Pointer ? LocalKind::Pointer : LocalKind::Field;
}

bool names_explicit_argument(const FlatSet<IdentUnraw>& named, std::string_view name) {
  return named.contains(IdentUnraw(Token::ident(name, Span{})));
}

// `__field_path`, `__display0`, `__pointer_buf`, with one more leading `_`
// for as long as that is the name of one of the user's own arguments.
std::string local_name(const MemberUnraw& m, LocalKind kind, const FlatSet<IdentUnraw>& named) {
  std::string name = kind == LocalKind::Display   ? "__display"
                     : kind == LocalKind::Pointer ? "__pointer"
                                                  : "__field";
  if (m.is_named()) {
    name += '_';
    name += m.ident().bare();
  } else {
    name += quote::decimal(m.index());
  }
  while (names_explicit_argument(named, name)) name.insert(name.begin(), '_');
  return name;
}

// The source text of a plain string literal whose value is `value`.
std::string_view string_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  append_string_literal(value, out);
  return intern(out);
}

Diagnostic ambiguity(const TokenStream& first_positional, ast::ContainerKind container) {
  std::string message = "ambiguous reference to positional arguments by number in a ";
  message += ast::to_string(container);
  message += "; change this to a named argument";
  return Diagnostic::spanning(first_positional.range(), std::move(message));
}

FmtArguments arguments_of(const TokenStream& args, Span span) {
  Cursor c(args.range(), span);
  return explicit_named_args(c);
}

class Shorthand {
 public:
  Shorthand(attr::Display d, const ast::Fields& fields, ast::ContainerKind container)
      : display_(std::move(d)),
        fields_(fields),
        container_(container),
        span_(display_.format_string.span),
        args_(arguments_of(display_.args, span_)) {
    for (const ast::Field& f : fields)
      positionals_allowed_ = positionals_allowed_ && f.member.is_named();
  }

  Result<attr::Display> run() && {
    Maybe<std::string_view> value = parse::string_value(display_.format_string);
    // A literal we cannot decode is the compiler's to report, at the literal.
    if (!value) return std::move(display_);
    if (value->find('}') != std::string::npos) display_.needs_write_macro = true;
    std::string_view rest = *value;
    out_.reserve(value->size() + 16);
    while (true) {
      size_t open = rest.find('{');
      if (open == std::string_view::npos) break;
      display_.needs_write_macro = true;
      out_.append(rest.substr(0, open + 1));
      rest.remove_prefix(open + 1);
      if (!rest.empty() && rest.front() == '{') {
        out_ += '{';
        rest.remove_prefix(1);
        continue;
      }
      Result<Step> step = placeholder(rest);
      if (!step) return std::move(step).error();
      if (*step == Step::Stop) return std::move(display_);
    }
    out_.append(rest);
    commit();
    return std::move(display_);
  }

 private:
  enum class Step { Next, Stop };

  // One placeholder after its `{`. Stop leaves the record as it was, so the
  // compiler reports the malformed string at the user's literal.
  Result<Step> placeholder(std::string_view& rest) {
    if (rest.empty()) return Step::Stop;
    std::optional<MemberUnraw> member;
    char first = rest.front();
    if (is_digit(first)) {
      std::string_view digits = take_int(rest);
      // In a tuple shape `{0}` could mean the field or the argument.
      if (!positionals_allowed_ && args_.first_unnamed) {
        return ambiguity(*args_.first_unnamed, container_);
      }
      uint32_t index = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      if (ec != std::errc() || end != digits.data() + digits.size()) return Step::Stop;
      member = MemberUnraw::unnamed(index, span_);
    } else if (is_letter(first) || first == '_') {
      if (rest.substr(0, 2) == "r#") return Step::Next;
      std::string_view name = take_ident(rest);
      if (name == "_" || names_explicit_argument(args_.named, name)) {
        out_.append(name);
        return Step::Next;
      }
      member = MemberUnraw::named(IdentUnraw(Token::ident(name, span_)));
    } else {
      return Step::Next;  // `{}`, `{:?}`: the next argument by order
    }
    size_t close = rest.find('}');
    if (close == std::string_view::npos) return Step::Stop;
    Formatting f = formatting(rest.substr(0, close));
    if (f.adapted) uses_adapter_ = true;
    if (member->equals_written("self") && f.trait == Trait::Display) displays_self_ = true;
    std::optional<size_t> field = field_index(*member);
    if (!field) {
      out_ += member->text();
      return Step::Next;
    }
    bind(*member, *field, f);
    return Step::Next;
  }

  std::optional<size_t> field_index(const MemberUnraw& m) {
    if (slots_.empty()) {
      size_t n = 16;
      while (n < 2 * fields_.size()) n *= 2;
      slots_.assign(n, 0);
      for (size_t i = 0; i < fields_.size(); ++i) {
        size_t s = slot_of(fields_[i].member);
        if (slots_[s] == 0) slots_[s] = i + 1;  // the first of equal members wins
      }
    }
    size_t field = slots_[slot_of(m)];
    if (field == 0) return std::nullopt;
    return field - 1;
  }

  // The slot that holds the field of `m`, or the free one where it would go.
  // At most half the slots are taken, so a free one is always found.
  size_t slot_of(const MemberUnraw& m) const {
    size_t mask = slots_.size() - 1;
    for (size_t s = m.hash() & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0 || fields_[slots_[s] - 1].member == m) return s;
    }
  }

  void bind(const MemberUnraw& member, size_t field, Formatting f) {
    bounds_.emplace_back(field, f.trait);
    LocalKind kind = local_kind(f);
    std::string name = local_name(member, kind, args_.named);
    out_ += name;
    // A local's name follows from its field and its kind alone, so a field
    // needs a new binding only for a kind it has not been bound as.
    if (bound_.empty()) bound_.resize(fields_.size());
    auto bit = static_cast<uint8_t>(kind);
    if (bound_[field] & bit) return;
    bound_[field] |= bit;
    Token local = Token::ident(intern(name), span_);
    bindings_.emplace_back(local, bound_value(member, field, kind));
  }

  // What the local is bound to: the field's own binding, located at the
  // format string but resolved as the field's name, so that it finds the
  // binding the display body's pattern introduced.
  TokenStream bound_value(const MemberUnraw& member, size_t field, LocalKind kind) const {
    Span at = host().located_at(fields_[field].member.span(), span_);
    Token value = member.is_named() ? fields_[field].member.ident().to_local()
                                    : attr::tuple_binding(member.index(), at);
    value.span = at;
    quote::Quote q;
    switch (kind) {
      case LocalKind::Display:
        q.tokens(value).code_at(span_, ".as_display()");
        break;
      case LocalKind::Pointer:
        q.tokens(private_path("Var")).parenthesized([&](quote::Quote& inner) {
          inner.tokens(value);
        });
        break;
      case LocalKind::Field:
        q.tokens(value);
        break;
    }
    return q.take();
  }

  void commit() {
    display_.format_string = Token::literal(string_literal(out_), span_);
    display_.needs_as_display = uses_adapter_;
    display_.recursive_self_display = displays_self_;
    sort_unique(bounds_);
    display_.implied_bounds = std::move(bounds_);
    display_.bindings = std::move(bindings_);
  }

  attr::Display display_;
  const ast::Fields& fields_;
  ast::ContainerKind container_;
  Span span_;
  FmtArguments args_;
  bool positionals_allowed_ = true;
  // Fields by member, open-addressed and built at the first lookup: a
  // field's position + 1, or 0 for a free slot.
  std::vector<size_t> slots_;
  std::string out_;
  bool uses_adapter_ = false;
  bool displays_self_ = false;
  std::vector<std::pair<size_t, Trait>> bounds_;  // sorted when committed
  std::vector<std::pair<Token, TokenStream>> bindings_;
  std::vector<uint8_t> bound_;  // LocalKind bits, by field index
};

}  // namespace

Result<attr::Display> expand_shorthand(attr::Display display, const ast::Fields& fields,
                                       ast::ContainerKind container) {
  return Shorthand(std::move(display), fields, container).run();
}

}  // namespace mistrel::fmt
