#pragma once

// Finds, in the tokens of a whole Rust file, the declarations that derive
// our `Error`, so that the expansion tool can show what each one generates.
// Header-only: the tool is one translation unit, and the unit tests include
// this header without linking the tool.

#include <string>
#include <string_view>
#include <vector>

#include "token/token.h"

namespace mistrel {

// One declaration that derives `Error`: its tokens from its first outer
// attribute to its last token, and its name with the inline modules around
// it (`net::tls::HandshakeError`).
struct DerivedItem {
  TokenRange tokens;
  const Token* name = nullptr;  // nullptr when the declaration has none
  std::string path;
};

struct ItemScan {
  std::vector<DerivedItem> derived;  // in source order
  size_t items = 0;                  // every item seen, at any module depth
};

namespace find_items_detail {

inline bool is_path_sep(const Token* t, const Token* end) {
  return end - t >= 2 && t[0].is_punct(':') && t[0].spacing() == Spacing::Joint &&
         t[1].is_punct(':');
}

// Whether the derive path [begin, end) names our derive: `Error`,
// `mistrel::Error` or `::mistrel::Error`. Another crate's `x::Error` does not.
inline bool names_our_error(const Token* t, const Token* end) {
  bool absolute = is_path_sep(t, end);
  if (absolute) t += 2;
  std::string_view segments[2];
  size_t count = 0;
  while (t < end) {
    if (!t->is_ident() || count == 2) return false;
    segments[count++] = t->text;
    ++t;
    if (t == end) break;
    if (!is_path_sep(t, end)) return false;
    t += 2;
    if (t == end) return false;  // a trailing `::`
  }
  if (count == 1) return !absolute && segments[0] == "Error";
  return count == 2 && segments[0] == "mistrel" && segments[1] == "Error";
}

}  // namespace find_items_detail

// Whether the contents of an attribute's brackets derive our `Error`:
//   #[derive(Debug, Error)]   #[derive(mistrel::Error)]   #[derive(::mistrel::Error)]
//     ^~~~~~~~~~~~~~~~~~~~
inline bool derives_error(TokenRange attribute) {
  const Token* t = attribute.begin;
  if (attribute.size() < 2 || !t->is_word("derive") || !t[1].is_group(Delimiter::Parenthesis) ||
      next_tree(t + 1) != attribute.end) {
    return false;
  }
  TokenRange list = contents(t + 1);
  const Token* start = list.begin;
  for (const Token* p = list.begin;; p = next_tree(p)) {
    if (p == list.end || p->is_punct(',')) {
      if (find_items_detail::names_our_error(start, p)) return true;
      if (p == list.end) return false;
      start = p + 1;
    }
  }
}

namespace find_items_detail {

// The end of a struct, enum or union whose keyword is at `t`: after the
// first `;` or `{...}` outside the generics. Angle brackets are counted
// (minding `->`) so that a braced const argument in them does not end it:
//   struct S<const N: usize = { 4 }> where F: Fn() -> u8 { a: [u8; N] }
//                                                        ^ here
inline const Token* declaration_end(const Token* t, const Token* end) {
  size_t angles = 0;
  const Token* previous = nullptr;
  for (; t < end; previous = t, t = next_tree(t)) {
    if (t->is_punct('<')) {
      ++angles;
    } else if (t->is_punct('>')) {
      bool arrow = previous && previous->is_punct('-') && previous->spacing() == Spacing::Joint;
      if (!arrow && angles > 0) --angles;
    } else if (angles == 0 && (t->is_punct(';') || t->is_group(Delimiter::Brace))) {
      return next_tree(t);
    }
  }
  return end;
}

// The end of any other item: after its first `;`, or its first `{...}` and
// a `;` right after it (`use a::{b, c};`, `static S: P = P { a: 1 };`).
inline const Token* item_end(const Token* t, const Token* end) {
  for (; t < end; t = next_tree(t)) {
    if (t->is_punct(';')) return t + 1;
    if (t->is_group(Delimiter::Brace)) {
      t = next_tree(t);
      return t < end && t->is_punct(';') ? t + 1 : t;
    }
  }
  return end;
}

// After the visibility, if any: `pub`, `pub(crate)`, `pub(in a::b)`.
inline const Token* skip_visibility(const Token* t, const Token* end) {
  if (t < end && t->is_word("pub")) {
    ++t;
    if (t < end && t->is_group(Delimiter::Parenthesis)) t = next_tree(t);
  }
  return t;
}

}  // namespace find_items_detail

// Every struct, enum and union of `file` whose outer attributes derive our
// `Error`, including those in inline modules (`mod m { ... }`, any depth:
// the modules are walked with a stack, not recursion). Items in function
// bodies or const blocks are not looked at. Inner attributes (`#![...]`)
// are skipped.
inline ItemScan find_derived_items(TokenRange file) {
  using namespace find_items_detail;
  struct Module {
    const Token* at;
    const Token* end;
    size_t path_length;  // of `prefix` outside this module
  };
  ItemScan scan;
  std::string prefix;  // `a::b::` inside `mod a { mod b { ... } }`
  std::vector<Module> modules{{file.begin, file.end, 0}};
  while (!modules.empty()) {
    Module& m = modules.back();
    if (m.at >= m.end) {
      prefix.resize(m.path_length);
      modules.pop_back();
      continue;
    }
    const Token* end = m.end;
    const Token* t = m.at;
    // Inner attributes belong to the module, not to the next item.
    while (end - t >= 3 && t[0].is_punct('#') && t[1].is_punct('!') &&
           t[2].is_group(Delimiter::Bracket)) {
      t = next_tree(t + 2);
    }
    const Token* start = t;
    bool derived = false;
    while (end - t >= 2 && t[0].is_punct('#') && t[1].is_group(Delimiter::Bracket)) {
      derived = derived || derives_error(contents(t + 1));
      t = next_tree(t + 1);
    }
    if (t == end) {
      m.at = end;
      continue;
    }
    ++scan.items;
    const Token* keyword = skip_visibility(t, end);
    bool declaration = keyword < end &&
                       (keyword->is_word("struct") || keyword->is_word("enum") ||
                        (keyword->is_word("union") && end - keyword >= 2 && keyword[1].is_ident()));
    if (declaration) {
      const Token* stop = declaration_end(keyword + 1, end);
      if (derived) {
        const Token* name = end - keyword >= 2 && keyword[1].is_ident() ? keyword + 1 : nullptr;
        std::string path = prefix;
        if (name) path += name->text;
        scan.derived.push_back(DerivedItem{{start, stop}, name, std::move(path)});
      }
      m.at = stop;
    } else if (end - keyword >= 3 && keyword->is_word("mod") && keyword[1].is_ident() &&
               keyword[2].is_group(Delimiter::Brace)) {
      const Token* body = keyword + 2;
      m.at = next_tree(body);
      size_t outer = prefix.size();
      prefix += keyword[1].text;
      prefix += "::";
      TokenRange inside = contents(body);
      modules.push_back(Module{inside.begin, inside.end, outer});  // `m` dangles from here
    } else {
      m.at = item_end(t, end);
    }
  }
  return scan;
}

}  // namespace mistrel
