/*
 * Turns a byte string into the text of one Rust struct, enum or union; equal bytes give equal
 * text. `declaration` draws a noise level and then walks the rules from the top, each drawing
 * through `pick` and `chance` and appending to one shared buffer, mostly through `word`. All draws
 * share one read position, so adding or moving a draw changes how the bytes after it are read, and
 * saved inputs then give other declarations. Recursion ends at a depth limit or when the bytes run
 * out. Names and attributes are drawn independently, so the result may repeat a field or break the
 * derive's rules.
 */
#pragma once

// A declaration written from the fuzzer's bytes: each byte picks the next
// choice of a small grammar of what a user of the derive writes (attributes
// of ours and others', generics, where clauses, field types, format strings
// with placeholders, format arguments with shorthands), so that most inputs
// parse and reach the model, validation and code generation. Now and then a
// choice writes a stray token instead, so the error paths are reached too.
//
// The text uses three words the lexer knows nothing about:
// `__open ... __close` is an invisible group (a macro fragment such as
// `$ty`), and `__neg 1` the single literal `-1` a fragment can hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mistrel::fuzz {

// Good for one declaration. The constructor keeps the pointer without copying the bytes, so they
// must outlive the object, and `declaration` moves the finished text out of the buffer.
class Generator {
 public:
  Generator(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // With no bytes at all, each draw is 0 and the result is `struct E ; `: no attributes, the empty
  // visibility, the default case, the first name, no generics and the unit body.
  std::string declaration() {
    noise_ = byte() % 8;  // 0: never; otherwise one choice in 64 / noise
    outer_attributes();
    visibility();
    // Nine of the sixteen values give a struct, six an enum and one a union. Zero falls to the
    // default, so a spent input still ends as a struct.
    switch (pick(16)) {
      case 15:
        word("union");
        name();
        generics();
        where_clause();
        named_fields();
        break;
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
        word("enum");
        name();
        generics();
        where_clause();
        variants();
        break;
      default:
        word("struct");
        name();
        generics();
        struct_body();
        break;
    }
    // Bytes left over write tokens after the declaration, rarely.
    if (chance(32)) noise_token();
    return std::move(out_);
  }

 private:
  // Depth at which `expr` and `type` stop recursing. An expression has at most three direct
  // subexpressions, in the `if` form, so one started at depth 0 holds at most 3 * 3 * 3 * 3 * 3 =
  // 243 atoms.
  static constexpr int kMaxDepth = 5;

  // Reading past the end gives 0 and leaves `pos_` alone, so a draw cannot fail and a short input
  // still yields a complete declaration.
  uint8_t byte() {
    if (pos_ >= size_) return 0;
    return data_[pos_++];
  }
  // Once the bytes run out every choice is the first, and the first choice
  // of each rule ends it soon: no optional part, no recursion.
  bool exhausted() const { return pos_ >= size_; }
  // Spends one byte, if any is left, whatever `n` is. `n` must not be 0, and choices past the
  // 256th could not be reached. A count that does not divide 256 slightly favours low values: for
  // 5, the value 0 has 52 bytes and each other value 51.
  unsigned pick(unsigned n) { return byte() % n; }
  // The end is tested first because a spent input makes `pick` return 0, which would count as a
  // yes and write the optional part.
  bool chance(unsigned in) { return !exhausted() && pick(in) == 0; }

  // Noise can land before a piece but not inside it, so a piece of several tokens such as
  // `#[error(` stays whole. The trailing blank keeps neighbours apart; without it `struct` and `E`
  // would lex as one identifier.
  void word(std::string_view w) {
    maybe_noise();
    out_ += w;
    out_ += ' ';
  }
  // Punctuation written as one run: `::`, `->`, `'a`.
  void op(std::string_view o) { word(o); }

  void maybe_noise() {
    // With evenly spread bytes, level 3 puts noise before a word with probability 3/64 * 1/4 =
    // 3/256, about one word in 85. A nonzero level costs at least one byte per word while bytes
    // last; level 0 costs none, so the level also shifts what later bytes mean.
    if (noise_ != 0 && !exhausted() && pick(64) < noise_ && pick(4) == 0) noise_token();
  }

  void noise_token() {
    static constexpr std::string_view kNoise[] = {
        ",",         ";",           ":",      "::",      "#",       "!",     "=",      "<",
        ">",         "(",           ")",      "[",       "]",       "{",     "}",      "'",
        "'a",        ".",           "..",     "?",       "&",       "+",     "-",      "*",
        "|",         "@",           "$",      "~",       "^",       "%",     "/",      "=>",
        "->",        "where",       "struct", "enum",    "fn",      "error", "source", "from",
        "backtrace", "transparent", "fmt",    "\"{}\"",  "\"{0}\"", "0",     "1.0",    "r#type",
        "self",      "Self",        "__open", "__close", "_",       "pub",   "for",    "dyn",
        "impl",      "'static",     "\"\"",   "b\"x\"",
    };
    // Appended directly and not through `word`, so one noise token cannot set off another.
    // Unpaired brackets and markers are among the choices, and a text the lexer refuses because of
    // them ends that run early.
    out_ += kNoise[byte() % std::size(kNoise)];
    out_ += ' ';
  }

  // ---------------------------------------------------------------------
  // Names

  void name() {
    static constexpr std::string_view kNames[] = {"E", "Error", "r#E", "MyError", "Err", "Ébène"};
    word(kNames[pick(std::size(kNames))]);
  }

  // Draws are independent, so two fields of one struct can get the same name. Raw spellings such
  // as `r#source` and near misses such as `source_` stand beside `source`, which exercises code
  // that goes by field name.
  void field_name() {
    static constexpr std::string_view kNames[] = {
        "a",       "b",           "source", "backtrace", "r#source", "r#type",   "x",
        "path",    "cause",       "inner",  "r#fn",      "é",        "_private", "line",
        "source_", "r#backtrace", "self_",  "fmt",       "error",    "from",     "__formatter",
    };
    word(kNames[pick(std::size(kNames))]);
  }

  void type_param() {
    static constexpr std::string_view kParams[] = {"T", "U", "E", "S", "Inner", "r#T"};
    word(kParams[pick(std::size(kParams))]);
  }

  void lifetime() {
    static constexpr std::string_view kLifetimes[] = {"'a", "'b", "'static", "'_", "'r#a"};
    // Drawn once and remembered, so that either both markers are written or neither.
    bool fragment = chance(16);
    if (fragment) word("__open");
    word(kLifetimes[pick(std::size(kLifetimes))]);
    if (fragment) word("__close");
  }

  // ---------------------------------------------------------------------
  // Attributes

  void outer_attributes() {
    unsigned n = pick(5);
    for (unsigned i = 0; i < n; ++i) item_attribute();
  }

  void item_attribute() {
    // Values 5 to 11 fall to the default, so seven in twelve attributes carry a format string.
    switch (pick(12)) {
      case 0:
        word("#[derive(Error, Debug)]");
        break;
      case 1:
        // The newline ends the doc comment; without it the rest of the declaration would be
        // swallowed by the comment.
        word("/// A doc comment.\n");
        break;
      case 2:
        word("#[error(transparent)]");
        break;
      case 3:
        word("#[error(fmt = ");
        expr_path();
        word(")]");
        break;
      case 4:
        other_attribute();
        break;
      default:
        error_attribute();
        break;
    }
  }

  void other_attribute() {
    static constexpr std::string_view kOthers[] = {
        "#[allow(dead_code)]",
        "#[cfg(feature = \"x\")]",
        "#[doc = \"d\"]",
        "#[non_exhaustive]",
        "#[a::error(\"x\")]",
        "#[r#error(\"x\")]",
        "#[error]",
        "#[error = \"x\"]",
        "#[error(\"x\",)]",
        "#[error(\"a\" \"b\")]",
        "#[error()]",
        "#[error{\"braced {0}\"}]",
        "#[error[\"bracketed\"]]",
        "#[repr(u8)]",
        "#![inner]",
        "#[error(transparent, \"x\")]",
        "#[error(fmt = a::b, x)]",
        "#[error(fmt)]",
        "#[error(b\"bytes\")]",
        "#[error(c\"c string\")]",
        "#[error(r#transparent)]",
        "#[source(x)]",
        "#[backtrace = x]",
        "#[from(x)]",
        "#[from = x]",
    };
    word(kOthers[pick(std::size(kOthers))]);
  }

  void error_attribute() {
    // The whole `error(...)` as a `$meta` fragment, or the string as a
    // `$lit` one.
    bool meta = chance(12);
    // Drawn independently of `meta`, so the groups can nest: `# [ __open error( __open "..."
    // __close ) __close ]`.
    bool lit = chance(12);
    word(meta ? "# [ __open error(" : "#[error(");
    if (lit) word("__open");
    format_string();
    if (lit) word("__close");
    format_arguments();
    word(meta ? ") __close ]" : ")]");
  }

  void field_attributes() {
    unsigned n = pick(4);
    for (unsigned i = 0; i < n; ++i) {
      // Two values in ten put an `#[error(...)]` form on a field, where validation refuses it.
      // Repeats are not prevented, so duplicate `#[source]`, `#[from]` and `#[backtrace]` turn up
      // too.
      switch (pick(10)) {
        case 0:
        case 1:
          word("#[source]");
          break;
        case 2:
        case 3:
          word("#[from]");
          break;
        case 4:
        case 5:
          word("#[backtrace]");
          break;
        case 6:
          error_attribute();
          break;
        case 7:
          word("#[error(transparent)]");
          break;
        default:
          other_attribute();
          break;
      }
    }
  }

  // ---------------------------------------------------------------------
  // Format strings and arguments

  void format_string() {
    // The literal is not written through `word`, so its chance of noise is taken here, before the
    // opening quote; any later and the noise would become part of the string.
    maybe_noise();
    std::string s;
    unsigned pieces = pick(6);
    for (unsigned i = 0; i < pieces; ++i) format_piece(s);
    switch (pick(8)) {
      case 0:
        out_ += "r\"" + s + "\" ";
        break;
      case 1:
        out_ += "r##\"" + s + "\"## ";
        break;
      default:
        // Backslashes and quotes of the pieces are already escapes.
        out_ += "\"" + s + "\" ";
        break;
    }
  }

  // Three pieces in four are placeholders, joined from a name and a spec: `a` and `:>8` give
  // `{a:>8}`. Specs such as `:a$`, `:1$` and `:.*` draw on further arguments, which may or may not
  // be written. Once the bytes run out, the pieces still due are each `text `.
  void format_piece(std::string& s) {
    static constexpr std::string_view kText[] = {
        "text ", "{{", "}}", "{", "}", "é", "\\n", "\\u{7b}", "\\u{7d}", "\\\\", "\\t", ": ",
    };
    static constexpr std::string_view kNames[] = {
        "",  "0", "1",           "2",   "a",   "b",   "source",    "r#type",    "type", "self", "_",
        "x", "é", "99999999999", "0x1", " a ", "a.b", "backtrace", "__field_a", "r#a",  "path",
    };
    static constexpr std::string_view kSpecs[] = {
        "",    ":?",  ":#?", ":x",  ":X",  ":o",    ":b",      ":e",      ":E",   ":p",
        ":>8", ":<8", ":^8", ":08", ":+",  ":.3",   ":.*",     ":a$",     ":.b$", ":1$",
        ":#x", ":?x", ":<>", ":}",  ":x?", ":#<8?", ":width$", ":.prec$", "::",   ":?p",
    };
    switch (pick(4)) {
      case 0:
        s += kText[pick(std::size(kText))];
        break;
      default:
        s += '{';
        s += kNames[pick(std::size(kNames))];
        s += kSpecs[pick(std::size(kSpecs))];
        // One placeholder in sixteen stays open, so what follows, up to the end of the string, is
        // read as part of it.
        if (!chance(16)) s += '}';
        break;
    }
  }

  void format_arguments() {
    unsigned n = pick(5);
    for (unsigned i = 0; i < n; ++i) {
      word(",");
      // Each argument decides for itself whether it is named, so named ones can come before
      // positional ones and a name can occur twice.
      if (chance(3)) {
        static constexpr std::string_view kNames[] = {"a",      "b",      "width", "prec", "x",
                                                      "r#type", "source", "é",     "self"};
        word(kNames[pick(std::size(kNames))]);
        word("=");
      }
      expr(0);
    }
    if (chance(8)) word(",");
  }

  // Each recursive call passes a larger depth, and the depth test comes before any draw, so at the
  // limit only an atom's bytes are spent.
  void expr(int depth) {
    if (depth >= kMaxDepth || exhausted()) {
      atom();
      return;
    }
    // Values 1 to 20 give compound forms; 0 and 21 to 23 fall to the default atom. A binary
    // operation is written without parentheses, so the parser's precedence decides the grouping,
    // not the nesting of these calls.
    switch (pick(24)) {
      case 20:
        expr(depth + 1);
        word(binary_op());
        expr(depth + 1);
        break;
      case 1:
        word(unary_op());
        expr(depth + 1);
        break;
      case 2:
        expr_path();
        word("(");
        expr_list(depth);
        word(")");
        break;
      case 3:
        expr(depth + 1);
        word(".");
        word(chance(2) ? "len" : "to_string");
        word("()");
        break;
      case 4:
        expr(depth + 1);
        word("as u8");
        break;
      case 5:
        word(chance(2) ? "|x|" : "move ||");
        expr(depth + 1);
        break;
      case 6:
        word("if");
        expr(depth + 1);
        word("{");
        expr(depth + 1);
        word("} else {");
        expr(depth + 1);
        word("}");
        break;
      case 7:
        word("match");
        expr(depth + 1);
        word("{ _ =>");
        expr(depth + 1);
        word(", }");
        break;
      case 8:
        word("[");
        expr_list(depth);
        word("]");
        break;
      case 9:
        word("(");
        expr_list(depth);
        word(")");
        break;
      case 10:
        word("{");
        expr(depth + 1);
        word("}");
        break;
      case 11:
        expr_path();
        word("{ a :");
        expr(depth + 1);
        word("}");
        break;
      case 12:
        expr(depth + 1);
        word("?");
        break;
      case 13:
        expr(depth + 1);
        word("[");
        expr(depth + 1);
        word("]");
        break;
      case 14:
        expr(depth + 1);
        word(chance(2) ? ".." : "..=");
        expr(depth + 1);
        break;
      case 15:
        word("__open");
        expr(depth + 1);
        word("__close");
        break;
      case 16:
        word(chance(2) ? "unsafe {" : "async move {");
        expr(depth + 1);
        word("}");
        break;
      case 17:
        word("'l: loop { break 'l");
        expr(depth + 1);
        word("; }");
        break;
      case 18:
        word("<T as Tr>::f(");
        expr(depth + 1);
        word(")");
        break;
      case 19:
        word("m!(");
        expr(depth + 1);
        word(")");
        break;
      default:
        atom();
        break;
    }
  }

  // Writes zero to two expressions. With none, the caller's brackets give an empty call, array or
  // tuple; with one, no comma follows, so `( a )` is a parenthesised expression and not a tuple.
  void expr_list(int depth) {
    unsigned n = pick(3);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word(",");
      expr(depth + 1);
    }
  }

  // Besides plain names and literals, these are the field shorthands with a leading dot. Some are
  // hard to split: `.0.1` can lex as a dot and the float `0.1`, `.1e3` holds an exponent, and
  // `.99999999999` does not fit in 32 bits. `__neg 1` is a single entry so that noise cannot part
  // the marker from its literal.
  void atom() {
    static constexpr std::string_view kAtoms[] = {
        ".a",   ".b",    ".0",     ".1",      ".0.1",  ".source", ".r#type",
        ".é",   ".self", ".await", "a",       "x",     "1",       "0u8",
        "1.5",  "\"s\"", "'c'",    "true",    "self",  "Self",    ".99999999999",
        ".0x1", ".1e3",  ". a",    "__neg 1", ".path", "b'x'",    "r\"raw\"",
        "&.a",  "*.a",   "!.b",    "-.0",
    };
    word(kAtoms[pick(std::size(kAtoms))]);
  }

  std::string_view binary_op() {
    static constexpr std::string_view kOps[] = {
        "+",  "-", "*", "/", "%",  "==", "!=", "<",  ">",  "&&",
        "||", "&", "|", "^", "<<", ">>", "=",  "+=", "<=", ">="};
    return kOps[pick(std::size(kOps))];
  }

  std::string_view unary_op() {
    static constexpr std::string_view kOps[] = {"-", "!", "*", "&", "&mut", "return", "break"};
    return kOps[pick(std::size(kOps))];
  }

  void expr_path() {
    static constexpr std::string_view kPaths[] = {
        "f", "a::b", "::std::fmt::format", "Self::show", "<T as Tr>::f", "x::<u8>", "r#fn",
    };
    word(kPaths[pick(std::size(kPaths))]);
  }

  // ---------------------------------------------------------------------
  // Declarations

  void visibility() {
    static constexpr std::string_view kVis[] = {
        "", "", "", "pub", "pub(crate)", "pub(super)", "pub(in a::b)", "crate", "pub(self)",
    };
    // Three of the nine entries are empty. An empty one is not passed to `word`, so without a
    // fragment it leaves no trace and draws no noise.
    std::string_view v = kVis[pick(std::size(kVis))];
    // A `$vis` fragment, empty ones too.
    bool fragment = chance(8);
    if (fragment) word("__open");
    if (!v.empty()) word(v);
    if (fragment) word("__close");
  }

  void generics() {
    // The end test is needed beside `chance`, which answers no on a spent input and would let the
    // rule go on to write `< >`.
    if (exhausted() || chance(2)) return;
    word("<");
    unsigned n = pick(4);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word(",");
      if (chance(8)) other_attribute();
      // Kinds are drawn in any order, so a lifetime can follow a type parameter, and a count of 0
      // gives empty angle brackets.
      switch (pick(4)) {
        case 0:
          lifetime();
          if (chance(2)) {
            word(":");
            lifetime();
          }
          break;
        case 1:
          word("const N : usize");
          if (chance(2)) word("= 3");
          break;
        default:
          type_param();
          if (chance(2)) {
            word(":");
            bounds(1);
          }
          if (chance(4)) {
            word("=");
            type(1);
          }
          break;
      }
    }
    if (chance(4)) word(",");
    word(">");
  }

  // Writes one to three bounds. `type` passes its own depth here and `Iterator<Item = ...>` goes
  // back to `type` one level deeper, so the cycle between the two still reaches the limit.
  void bounds(int depth) {
    unsigned n = 1 + pick(3);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word("+");
      switch (pick(8)) {
        case 0:
          lifetime();
          break;
        case 1:
          word("?Sized");
          break;
        case 2:
          word("for<'x> Fn(&'x u8) -> u8");
          break;
        case 3:
          word("(Display)");
          break;
        case 4:
          word("Iterator<Item =");
          type(depth + 1);
          word(">");
          break;
        default: {
          static constexpr std::string_view kTraits[] = {
              "Display", "Debug", "std::error::Error", "Clone", "'static", "Send", "~const Tr"};
          word(kTraits[pick(std::size(kTraits))]);
          break;
        }
      }
    }
  }

  void where_clause() {
    if (!chance(4)) return;
    word("where");
    // A count of 0 leaves a bare `where`, which the parser meets just before the body, a `;` or
    // whatever else follows.
    unsigned n = pick(4);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word(",");
      switch (pick(4)) {
        case 0:
          lifetime();
          word(":");
          lifetime();
          break;
        case 1:
          word("for<'x>");
          type(1);
          word(":");
          bounds(1);
          break;
        default:
          type(1);
          word(":");
          bounds(1);
          break;
      }
    }
    if (chance(2)) word(",");
  }

  void struct_body() {
    // The where clause moves with the shape, as Rust's grammar has it: after the fields of a tuple
    // struct, but before the braces of a named one. Half of the values give named fields, a
    // quarter each the other two.
    switch (pick(4)) {
      case 0:
        where_clause();
        word(";");
        break;
      case 1:
        tuple_fields();
        where_clause();
        word(";");
        break;
      default:
        where_clause();
        named_fields();
        break;
    }
  }

  void named_fields() {
    word("{");
    unsigned n = pick(5);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word(",");
      field_attributes();
      visibility();
      field_name();
      word(":");
      type(0);
    }
    // The comma is drawn without regard to the count, so an empty body can come out as `{ , }`.
    if (chance(2)) word(",");
    word("}");
  }

  void tuple_fields() {
    word("(");
    unsigned n = pick(4);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word(",");
      field_attributes();
      visibility();
      type(0);
    }
    if (chance(3)) word(",");
    word(")");
  }

  void variants() {
    word("{");
    unsigned n = pick(5);
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) word(",");
      // Up to two attributes per variant, drawn from the same rule as the item's, so
      // `transparent`, `fmt` and format strings can meet on one variant or clash with those on the
      // enum.
      unsigned attrs = pick(3);
      for (unsigned a = 0; a < attrs; ++a) item_attribute();
      static constexpr std::string_view kNames[] = {"A", "B", "Io", "r#Type", "Parse", "Ünïcode"};
      word(kNames[pick(std::size(kNames))]);
      switch (pick(4)) {
        case 0:
          break;
        case 1:
          tuple_fields();
          break;
        default:
          named_fields();
          break;
      }
      if (chance(6)) {
        word("=");
        // Starts at depth 2 and so has three levels left, at most 27 atoms, which keeps
        // discriminants small beside the format arguments.
        expr(2);
      }
    }
    if (chance(2)) word(",");
    word("}");
  }

  // Follows the same scheme as `expr`: the depth test comes first, and nested types are one level
  // deeper.
  void type(int depth) {
    if (depth >= kMaxDepth || exhausted()) {
      simple_type();
      return;
    }
    // Values 1 to 16 give compound types; 0 and 17 to 23, a third of the values, fall to a simple
    // one.
    switch (pick(24)) {
      case 16:
        word("Option <");
        type(depth + 1);
        word(">");
        break;
      case 1:
        word("Box < dyn");
        // Keeps the current depth because `bounds` adds the level itself when it writes a type.
        bounds(depth);
        word(">");
        break;
      case 2:
        word("&");
        if (chance(2)) lifetime();
        if (chance(3)) word("mut");
        type(depth + 1);
        break;
      case 3:
        word(chance(2) ? "*const" : "*mut");
        type(depth + 1);
        break;
      case 4:
        word("[");
        type(depth + 1);
        if (chance(2)) word("; 4");
        word("]");
        break;
      case 5: {
        word("(");
        unsigned n = pick(3);
        for (unsigned i = 0; i < n; ++i) {
          if (i > 0) word(",");
          type(depth + 1);
        }
        // A single element needs the comma to be a tuple, since `( T )` is the parenthesised type
        // written by case 14. The test for 1 comes first, so that case spends no byte on `chance`.
        if (n == 1 || chance(3)) word(",");
        word(")");
        break;
      }
      case 6:
        word(chance(2) ? "fn(" : "for<'x> unsafe extern \"C\" fn(");
        type(depth + 1);
        word(") ->");
        type(depth + 1);
        break;
      case 7:
        word(chance(2) ? "dyn" : "impl");
        bounds(depth);
        break;
      case 8:
        word("__open");
        type(depth + 1);
        word("__close");
        break;
      case 9:
        word("<");
        type(depth + 1);
        word("as Tr >:: Out");
        break;
      case 10:
        word("Vec <");
        type(depth + 1);
        word(">");
        break;
      case 11:
        word("HashMap <");
        type(depth + 1);
        word(",");
        type(depth + 1);
        word(">");
        break;
      case 12:
        word("::core::option::Option <");
        type(depth + 1);
        word(">");
        break;
      case 13:
        word("m ! (");
        type(depth + 1);
        word(")");
        break;
      case 14:
        word("(");
        type(depth + 1);
        word(")");
        break;
      case 15:
        word("Result < T , Box < dyn std::error::Error + Send + Sync + 'static > >");
        break;
      default:
        simple_type();
        break;
    }
  }

  // Several entries spell one type in different ways, such as `Option<T>`, `option::Option<E>` and
  // `core::option::Option<T>`, or `Backtrace` bare, with its path and inside `Option` or `Arc`.
  // This reaches code that recognises a type by its written path. The first entry, `T`, is what a
  // spent input gets, whether or not such a parameter was declared.
  void simple_type() {
    static constexpr std::string_view kTypes[] = {
        "T",
        "U",
        "u8",
        "String",
        "io::Error",
        "std::io::Error",
        "Backtrace",
        "std::backtrace::Backtrace",
        "Option<Backtrace>",
        "PhantomData<T>",
        "!",
        "_",
        "Self",
        "T::Assoc",
        "E",
        "&'a str",
        "Box<T>",
        "Arc<Backtrace>",
        "Option<T>",
        "option::Option<E>",
        "r#T",
        "Inner",
        "core::option::Option<T>",
        "Option",
        "[u8; N]",
        "fn()",
        "()",
        "Option<&'a T>",
    };
    word(kTypes[pick(std::size(kTypes))]);
  }

  // Borrowed from the caller and not freed here.
  const uint8_t* data_;
  size_t size_;
  // Next byte to read; it grows only in `byte` and does not pass `size_`.
  size_t pos_ = 0;
  unsigned noise_ = 0;
  std::string out_;
};

}  // namespace mistrel::fuzz
