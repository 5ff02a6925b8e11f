#include "derive/fmt.h"

#include <cstdint>
#include <cstring>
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

// `name =` but not `name == x`, at `c`.
bool peek_named_argument(const Cursor& c) {
  Cursor f = c;
  return f.ident() != nullptr && f.peek_punct("=") && !f.peek_punct("==");
}

// The index of the first of the sorted `names` whose bare name is not less
// than `bare`.
size_t first_not_less(const parse::List<IdentUnraw>& names, std::string_view bare) {
  size_t lo = 0;
  size_t hi = names.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (names[mid].bare() < bare) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool names_explicit_argument(const parse::List<IdentUnraw>& named, std::string_view bare) {
  size_t at = first_not_less(named, bare);
  return at < named.size() && named[at].bare() == bare;
}

// Takes `name =`, which `peek_named_argument` saw, into `named`.
void take_named_argument(Cursor& c, FmtArguments& out) {
  const Token* t = c.ident();
  c.punct("=");
  if (t == nullptr) return;
  parse::List<IdentUnraw>& named = out.named;
  if (names_explicit_argument(named, t->text)) return;
  // Names mostly come in ascending order: then nothing moves.
  size_t at = first_not_less(named, t->text);
  named.push_back(IdentUnraw(*t));
  for (size_t i = named.size() - 1; i > at; --i) named[i] = named[i - 1];
  named[at] = IdentUnraw(*t);
}

}  // namespace

FmtArguments explicit_named_args(Cursor& c) {
  FmtArguments out;
  // The exact split, expression by expression: a comma-led list of
  // `name = expr` and `expr` items with an optional trailing comma.
  Cursor fork = c;
  while (true) {
    if (!fork.eof() && !fork.punct(",")) break;
    if (fork.eof()) {  // the end, or a trailing comma
      c = fork;
      return out;
    }
    const Token* positional = nullptr;
    if (peek_named_argument(fork)) {
      take_named_argument(fork, out);
    } else {
      positional = fork.pos();
    }
    // Our parser reads no expressions (it could not read `{ trait Tr {} }`
    // as a block holding an item): the scanner alone finds where one ends.
    if (!scan_expr::scan_expr(fork)) break;
    if (positional && !out.has_first_unnamed) {
      out.first_unnamed = between(positional, fork.pos());
      out.has_first_unnamed = true;
    }
  }
  // The approximate split: every `, name =` at the top level, wherever it
  // stands; no positional argument.
  out.named.clear();
  out.has_first_unnamed = false;
  while (!c.eof()) {
    if (const Token* t = c.peek(); t != nullptr && t->is_punct(',')) {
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

TokenRange between(const Token* begin, const Token* end) {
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
  return attr::keep(out);
}

std::string_view take_int(std::string_view& rest) {
  size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  std::string_view taken = rest.substr(0, n);
  rest.remove_prefix(n);
  return taken;
}

std::string_view take_ident(std::string_view& rest) {
  size_t n = 0;
  for (; n < rest.size(); ++n) {
    char ch = rest[n];
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!letter && !(ch >= '0' && ch <= '9') && ch != '_') break;
  }
  std::string_view taken = rest.substr(0, n);
  rest.remove_prefix(n);
  return taken;
}

// ---------------------------------------------------------------------------
// Shorthand expansion.

namespace {

// The three families of locals; a field has at most one binding in each.
// As bits of a field's use, above the traits.
enum class LocalKind : uint32_t { Field = 1u << 16, Display = 2u << 16, Pointer = 4u << 16 };

// A field's use, what its placeholders asked of it so far, is one word: bit
// `t` for each Trait `t` a placeholder formats it with, and the LocalKind
// bits of the locals bound for it.
constexpr size_t kTraitBits = 0xffff;

// `n` zeros in the call's arena.
size_t* zeros(size_t n) {
  return static_cast<size_t*>(std::memset(arena_alloc(n * sizeof(size_t)), 0, n * sizeof(size_t)));
}

class Shorthand {
 public:
  Shorthand(attr::Display& d, const ast::Fields& fields, ast::ContainerKind container)
      : display_(d),
        fields_(fields),
        container_(container),
        span_(d.format_string.span),
        rest_of_args_(d.args, span_),
        args_(explicit_named_args(rest_of_args_)) {
    for (const ast::Field& f : fields)
      positionals_allowed_ = positionals_allowed_ && f.member.is_named();
  }

  Result<void> run() {
    Maybe<std::string_view> value = parse::string_value(display_.format_string);
    // A literal we cannot decode is the compiler's to report, at the literal.
    if (!value) return {};
    bool has_placeholders = value->find('}') != std::string_view::npos;
    std::string_view rest = *value;
    out_.reserve(value->size() + 16);
    for (size_t open; (open = rest.find('{')) != std::string_view::npos;) {
      has_placeholders = true;
      // `{{` is copied as it stands.
      bool escaped = open + 1 < rest.size() && rest[open + 1] == '{';
      out_.append(rest.substr(0, open + 1 + escaped));
      rest.remove_prefix(open + 1 + escaped);
      if (escaped) continue;
      // In a tuple shape `{0}` could mean the field or the argument.
      if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9' && !positionals_allowed_ &&
          args_.has_first_unnamed) {
        Text message = "ambiguous reference to positional arguments by number in a ";
        message += ast::to_string(container_);
        message += "; change this to a named argument";
        return Diagnostic::spanning(args_.first_unnamed, message);
      }
      placeholder(rest);
      if (stopped_) {
        // The rest of the record stays as it was read, so that the compiler
        // reports the malformed string at the user's literal.
        display_.needs_write_macro = true;
        return {};
      }
    }
    out_.append(rest);
    Text literal;
    literal.reserve(out_.size() + 2);
    append_string_literal(out_, literal);
    display_.format_string = Token::literal(literal, span_);
    display_.needs_write_macro = display_.needs_write_macro || has_placeholders;
    display_.needs_as_display = uses_adapter_;
    display_.recursive_self_display = displays_self_;
    // Ascending by field, then by trait, each pair once.
    using Bound = std::pair<size_t, Trait>;
    size_t count = 0;
    for (size_t i = 0; uses_ && i < fields_.size(); ++i) {
      for (size_t traits = uses_[i] & kTraitBits; traits != 0; traits &= traits - 1) ++count;
    }
    auto* bounds = count == 0 ? nullptr : static_cast<Bound*>(arena_alloc(count * sizeof(Bound)));
    display_.implied_bounds = {bounds, count};
    for (size_t i = 0; count != 0 && i < fields_.size(); ++i) {
      size_t traits = uses_[i] & kTraitBits;
      for (unsigned t = 0; traits >> t != 0; ++t) {
        if (traits & (size_t{1} << t)) new (bounds++) Bound(i, static_cast<Trait>(t));
      }
    }
    display_.bindings = bindings_;
    return {};
  }

 private:
  // One placeholder after its `{`; sets `stopped_` at one that is
  // malformed.
  void placeholder(std::string_view& rest) {
    if (rest.empty()) {
      stopped_ = true;
      return;
    }
    char first = rest.front();
    uint64_t index = 0;
    std::string_view name;  // empty for a position
    if (first >= '0' && first <= '9') {
      for (char ch : take_int(rest)) {
        index = index * 10 + static_cast<uint64_t>(ch - '0');
        stopped_ = stopped_ || index > UINT32_MAX;
      }
      if (stopped_) return;
    } else if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_') {
      if (first == 'r' && rest.size() > 1 && rest[1] == '#') return;
      name = take_ident(rest);
      if (name == "_" || names_explicit_argument(args_.named, name)) {
        out_.append(name);
        return;
      }
    } else {
      return;  // `{}`, `{:?}`: the next argument by order
    }
    size_t close = rest.find('}');
    if (close == std::string_view::npos) {
      stopped_ = true;
      return;
    }
    MemberUnraw member = name.empty() ? MemberUnraw::unnamed(static_cast<uint32_t>(index), span_)
                                      : MemberUnraw::named(IdentUnraw(Token::ident(name, span_)));
    // The trait the spec asks for, by its last character alone: `{x:#?}` is
    // Debug, `{x:>8}` Display. An empty spec is Display through the adapter,
    // which also lets `{path}` display a `Path`.
    static constexpr std::string_view kSpecs = "?oxXpbeE";
    static constexpr Trait kTraits[] = {Trait::Debug,    Trait::Octal,   Trait::LowerHex,
                                        Trait::UpperHex, Trait::Pointer, Trait::Binary,
                                        Trait::LowerExp, Trait::UpperExp};
    Trait trait = Trait::Display;
    LocalKind kind = LocalKind::Display;
    if (close != 0) {
      size_t at = kSpecs.find(rest[close - 1]);
      if (at != std::string_view::npos) trait = kTraits[at];
      kind = trait == Trait::Pointer ? LocalKind::Pointer : LocalKind::Field;
    } else {
      uses_adapter_ = true;
    }
    if (member.equals_written("self") && trait == Trait::Display) displays_self_ = true;
    // The position of the first field whose member is `member`, or none.
    if (slots_ == nullptr) {
      mask_ = 15;
      while (mask_ + 1 < 2 * fields_.size()) mask_ = 2 * mask_ + 1;
      slots_ = zeros(mask_ + 1);
      for (size_t i = 0; i < fields_.size(); ++i) {
        size_t& s = slot(fields_[i].member);
        if (s == 0) s = i + 1;  // the first of equal members wins
      }
    }
    size_t field = slot(member);
    if (field == 0) {
      out_ += member.text();
      return;
    }
    bind(member, field - 1, trait, kind);
    return;
  }

  // The slot of member `m` in the fields by member: open-addressed, built at
  // the first lookup; a field's position + 1, or 0 for a free slot. At most
  // half the slots are taken, so a free one is always found.
  size_t& slot(const MemberUnraw& m) {
    for (size_t s = m.hash() & mask_;; s = (s + 1) & mask_) {
      if (slots_[s] == 0 || fields_[slots_[s] - 1].member == m) return slots_[s];
    }
  }

  // Writes the local of `member` and binds it once for each kind. A local's
  // name follows from its field and its kind alone, so a field needs a new
  // binding only for a kind it has not been bound as.
  void bind(const MemberUnraw& member, size_t field, Trait trait, LocalKind kind) {
    if (uses_ == nullptr) uses_ = zeros(fields_.size());
    size_t& use = uses_[field];
    use |= size_t{1} << static_cast<unsigned>(trait);
    // `__field_path`, `__display0`, `__pointer_buf`, with one more leading
    // `_` for as long as that is the name of one of the user's own arguments.
    static constexpr const char* kPrefixes[] = {"", "__field", "__display", "", "__pointer"};
    auto bit = static_cast<size_t>(kind);
    size_t start = out_.size();
    out_ += kPrefixes[bit >> 16];
    if (member.is_named()) out_ += '_';
    out_ += member.text();
    std::string_view local;
    while (local = std::string_view(out_.data() + start, out_.size() - start),
           names_explicit_argument(args_.named, local)) {
      out_.insert(start, 1, '_');
    }
    if (use & bit) return;
    use |= bit;
    // The field's own binding, located at the format string but resolved as
    // the field's name, so that it finds the binding the display body's
    // pattern introduced.
    Span at = host().located_at(fields_[field].member.span(), span_);
    Token value = member.is_named() ? fields_[field].member.ident().to_local()
                                    : attr::tuple_binding(member.index(), at);
    value.span = at;
    quote::Quote q;
    if (kind == LocalKind::Pointer) {
      Span cs = call_site();
      q.tokens(private_path("Var"));
      size_t g = q.stream().open_group(Delimiter::Parenthesis, cs);
      q.tokens(value);
      q.stream().close_group(g, cs, cs);
    } else {
      q.tokens(value);
      if (kind == LocalKind::Display) q.code_at(span_, ".as_display()");
    }
    bindings_.push_back(attr::Binding{Token::ident(intern(local), span_), attr::keep(q.stream())});
  }

  attr::Display& display_;
  const ast::Fields& fields_;
  ast::ContainerKind container_;
  Span span_;
  Cursor rest_of_args_;  // read by `args_`
  FmtArguments args_;
  bool positionals_allowed_ = true;
  bool uses_adapter_ = false;
  bool displays_self_ = false;
  bool stopped_ = false;
  size_t* slots_ = nullptr;  // mask_ + 1 of them
  size_t mask_ = 0;
  Text out_;
  size_t* uses_ = nullptr;  // by field index: traits and locals
  parse::List<attr::Binding> bindings_;
};

}  // namespace

Result<void> expand_shorthand(attr::Display& display, const ast::Fields& fields,
                              ast::ContainerKind container) {
  return Shorthand(display, fields, container).run();
}

}  // namespace mistrel::fmt
