#include "community/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <simdjson.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "utils/text.h"

namespace corvane::community::html {

namespace {

void init_once() {
  // The library's own set-up must run once before any thread parses.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Well-formed UTF-8 without NUL bytes (the parser would stop at one).
bool is_utf8(std::string_view s) {
  return s.find('\0') == std::string_view::npos && simdjson::validate_utf8(s.data(), s.size());
}

// Each query is compiled once per thread (a compiled query is not shared between threads).
xmlXPathCompExprPtr compiled(const char* xpath) {
  struct Cache {
    std::map<std::string, xmlXPathCompExprPtr> exprs;
    ~Cache() {
      for (auto& [text, expr] : exprs)
        if (expr) xmlXPathFreeCompExpr(expr);
    }
  };
  thread_local Cache cache;
  auto [it, inserted] = cache.exprs.try_emplace(xpath, nullptr);
  if (inserted) it->second = xmlXPathCompile(reinterpret_cast<const xmlChar*>(xpath));
  return it->second;
}

// An attribute's value without a copy: "" without one, nullptr when absent. The HTML parser
// leaves every value as one plain text; any other is present but matches no id or class.
const char* attr_view(const xmlNode* node, const char* name) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    if (!a->children) return "";
    if (a->children->next || !a->children->content) return "\x01";
    return reinterpret_cast<const char*>(a->children->content);
  }
  return nullptr;
}

bool has_class_word(const char* classes, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = classes; *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')
      ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f')
      ++p;
    if (static_cast<size_t>(p - start) == n && std::strncmp(start, word, n) == 0) return true;
  }
  return false;
}

// `attrs` gives id(), classes() and has(name); a value is "" without one, nullptr when absent.
template <class Attrs>
bool matches(const char* tag, const Step& step, const Attrs& attrs) {
  if (std::strcmp(tag, step.tag) != 0) return false;
  if (step.attribute && !attrs.has(step.attribute)) return false;
  if (step.id_prefix || step.id) {
    const char* id = attrs.id();
    if (!id) return false;
    if (step.id && std::strcmp(id, step.id) != 0) return false;
    if (step.id_prefix) {
      const size_t n = std::strlen(step.id_prefix);
      if (std::strncmp(id, step.id_prefix, n) != 0 || id[n] == '\0') return false;
      for (const char* p = id + n; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
      }
    }
  }
  if (step.class_name) {
    const char* classes = attrs.classes();
    if (!classes || !has_class_word(classes, step.class_name)) return false;
  }
  return true;
}

struct NodeAttrs {
  const xmlNode* node;
  const char* id() const { return attr_view(node, "id"); }
  const char* classes() const { return attr_view(node, "class"); }
  bool has(const char* name) const { return attr_view(node, name) != nullptr; }
};

bool matches(const xmlNode* node, const Step& step) {
  return node->type == XML_ELEMENT_NODE &&
         matches(reinterpret_cast<const char*>(node->name), step, NodeAttrs{node});
}

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (ascii_lower(s[at + k]) != word[k]) return false;
  return true;
}

size_t find_nocase(std::string_view s, std::string_view word, size_t from) {
  for (size_t at = s.find('<', from); at != std::string_view::npos; at = s.find('<', at + 1))
    if (starts_with_nocase(s, at, word)) return at;
  return std::string_view::npos;
}

// Script elements are raw text: the parser copies their content a character at a time and
// gains nothing from it, and Steam's pages carry megabytes of it. The tag level is scanned
// here as the HTML tokenizer reads it (comments, quoted attribute values, the first
// "</script" ending the content); the content goes to `scripts` and the element reaches the
// parser empty. Each is built in one allocation of its final size. Returns false, leaving
// both untouched, for a page without scripts.
bool split_scripts(std::string_view page, std::string& markup, std::string& scripts) {
  if (find_nocase(page, "<script", 0) == std::string_view::npos) return false;
  std::vector<std::pair<size_t, size_t>> contents;  // [from, to) of each script's content
  size_t i = 0;
  while (i < page.size()) {
    const size_t lt = page.find('<', i);
    if (lt == std::string_view::npos) break;
    if (page.compare(lt, 4, "<!--") == 0) {
      const size_t end = page.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (lt + 1 >= page.size() || !ascii_alpha(page[lt + 1])) {
      i = lt + 1;
      continue;
    }
    size_t j = lt + 1;
    while (j < page.size() && (ascii_alpha(page[j]) || (page[j] >= '0' && page[j] <= '9')))
      ++j;
    const bool script = j - lt - 1 == 6 && starts_with_nocase(page, lt + 1, "script");
    // To the tag's ">", stepping over quoted values (a quote only opens one after "=").
    bool after_equals = false;
    while (j < page.size() && page[j] != '>') {
      const char c = page[j];
      if ((c == '"' || c == '\'') && after_equals) {
        const size_t close = page.find(c, j + 1);
        if (close == std::string_view::npos) {
          j = page.size();
          break;
        }
        j = close;
      }
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') after_equals = c == '=';
      ++j;
    }
    if (j >= page.size()) break;
    i = j + 1;
    if (!script || page[j - 1] == '/') continue;
    const size_t close = find_nocase(page, "</script", i);
    const size_t end = close == std::string_view::npos ? page.size() : close;
    contents.emplace_back(i, end);
    i = end;
  }
  size_t script_bytes = 0;
  for (const auto& [from, to] : contents)
    script_bytes += to - from;
  markup.reserve(page.size() - script_bytes);
  // With simdjson's padding after it, a JSON text within the scripts is read in place.
  scripts.reserve(script_bytes + contents.size() + simdjson::SIMDJSON_PADDING);
  size_t at = 0;
  for (const auto& [from, to] : contents) {
    markup.append(page.substr(at, from - at));
    scripts.append(page.substr(from, to - from));
    scripts += '\n';
    at = to;
  }
  markup.append(page.substr(at));
  return true;
}

std::string take(xmlChar* text) {
  if (!text) return {};
  std::string out(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return out;
}

}  // namespace

std::string Node::text() const {
  return node_ ? take(xmlNodeGetContent(node_)) : std::string();
}

std::optional<std::string> Node::attr(const char* name) const {
  if (!node_) return std::nullopt;
  xmlChar* v = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::nullopt;
  return take(v);
}

struct Document::Impl {
  htmlDocPtr doc = nullptr;
  std::string scripts;
  bool scripts_split = false;
  xmlXPathContextPtr ctx = nullptr;
  ~Impl() {
    if (ctx) xmlXPathFreeContext(ctx);
    if (doc) xmlFreeDoc(doc);
  }
};

namespace {

constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_COMPACT;

// The page as the parser gets it: well-formed UTF-8 without NUL bytes, scripts set aside.
struct Prepared {
  std::string cleaned;
  std::string markup;
  std::string scripts;
  bool scripts_split = false;
  std::string_view text;  // what the parser reads; empty when there is nothing to parse
};

void prepare(std::string_view page, Prepared& p) {
  init_once();
  if (!is_utf8(page)) {
    p.cleaned = utils::valid_utf8(page);
    utils::replace_all(p.cleaned, std::string_view("\0", 1), "\xEF\xBF\xBD");
    page = p.cleaned;
  }
  if (page.empty() || page.size() > static_cast<size_t>(INT_MAX)) return;
  p.scripts_split = split_scripts(page, p.markup, p.scripts);
  p.text = p.scripts_split ? std::string_view(p.markup) : page;
}

void on_start(void* user, const xmlChar* name, const xmlChar** atts) {
  static_cast<Handler*>(user)->start(
      StartTag(reinterpret_cast<const char*>(name), reinterpret_cast<const char* const*>(atts)));
}

void on_end(void* user, const xmlChar*) {
  static_cast<Handler*>(user)->end();
}

void on_text(void* user, const xmlChar* text, int len) {
  if (len > 0) {
    static_cast<Handler*>(user)->text(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(len)));
  }
}

}  // namespace

const char* StartTag::attr(const char* name) const {
  if (!atts_) return nullptr;
  for (const char* const* a = atts_; a[0]; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1] ? a[1] : "";
  }
  return nullptr;
}

StartTag::StartTag(const char* name, const char* const* attributes)
    : name_(name), atts_(attributes) {
  if (!atts_) return;
  // The first of a repeated attribute, as attr() finds it (the parser drops the others).
  for (const char* const* a = atts_; a[0]; a += 2) {
    if (!id_ && std::strcmp(a[0], "id") == 0) id_ = a[1] ? a[1] : "";
    if (!classes_ && std::strcmp(a[0], "class") == 0) classes_ = a[1] ? a[1] : "";
  }
}

bool StartTag::is(const Step& step) const {
  struct Attrs {
    const StartTag& tag;
    const char* id() const { return tag.id_; }
    const char* classes() const { return tag.classes_; }
    bool has(const char* name) const { return tag.attr(name) != nullptr; }
  };
  return matches(name_, step, Attrs{*this});
}

std::string read(std::string_view page, Handler& handler) {
  Prepared p;
  prepare(page, p);
  if (p.text.empty()) return {};
  htmlParserCtxtPtr ctxt =
      htmlCreateMemoryParserCtxt(p.text.data(), static_cast<int>(p.text.size()));
  if (!ctxt) return std::move(p.scripts);
  // Only the events a reader needs; everything else (a tree, a DTD, error reports) is skipped.
  // Whitespace the tree would drop is text here too: every reader trims what it reads.
  htmlSAXHandler sax{};
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  sax.ignorableWhitespace = on_text;
  sax.cdataBlock = on_text;
  htmlSAXHandler* own = ctxt->sax;
  ctxt->sax = &sax;
  ctxt->userData = &handler;
  // As Document reads it: UTF-8 whatever a meta element claims.
  htmlCtxtUseOptions(ctxt, kOptions | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  htmlParseDocument(ctxt);
  ctxt->sax = own;
  ctxt->userData = ctxt;
  if (ctxt->myDoc) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  htmlFreeParserCtxt(ctxt);
  return std::move(p.scripts);
}

Document::Document(std::string_view page) : impl_(std::make_unique<Impl>()) {
  Prepared p;
  prepare(page, p);
  if (p.text.empty()) return;
  impl_->scripts_split = p.scripts_split;
  impl_->scripts = std::move(p.scripts);
  impl_->doc =
      htmlReadMemory(p.text.data(), static_cast<int>(p.text.size()), nullptr, "UTF-8", kOptions);
  if (impl_->doc) impl_->ctx = xmlXPathNewContext(impl_->doc);
}

Document::~Document() = default;

std::vector<Node> Document::select(const char* xpath) const {
  if (!impl_->ctx) return {};
  return select(xpath, Node(xmlDocGetRootElement(impl_->doc)));
}

std::vector<Node> Document::select(const char* xpath, const Node& context) const {
  std::vector<Node> out;
  if (!impl_->ctx || !context.raw()) return out;
  xmlXPathCompExprPtr expr = compiled(xpath);
  if (!expr) return out;
  impl_->ctx->node = context.raw();
  xmlXPathObjectPtr result = xmlXPathCompiledEval(expr, impl_->ctx);
  if (!result) return out;
  if (result->type == XPATH_NODESET && result->nodesetval) {
    const int n = result->nodesetval->nodeNr;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      out.emplace_back(result->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
  return out;
}

std::optional<Node> Document::first(const char* xpath) const {
  auto nodes = select(xpath);
  if (nodes.empty()) return std::nullopt;
  return nodes.front();
}

std::optional<Node> Document::first(const char* xpath, const Node& context) const {
  auto nodes = select(xpath, context);
  if (nodes.empty()) return std::nullopt;
  return nodes.front();
}

std::vector<Node> Document::select(const Step& step, const Node& context, size_t limit) const {
  std::vector<Node> out;
  xmlNode* root = context.raw();
  if (!root || limit == 0) return out;
  // Depth first, in document order, without recursion.
  xmlNode* n = root->children;
  while (n) {
    if (matches(n, step)) {
      out.emplace_back(n);
      if (out.size() >= limit) break;
    }
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && n != root && !n->next)
      n = n->parent;
    if (!n || n == root) break;
    n = n->next;
  }
  return out;
}

std::optional<Node> Document::first(const Step& step, const Node& context) const {
  auto nodes = select(step, context, 1);
  if (nodes.empty()) return std::nullopt;
  return nodes.front();
}

std::string Document::scripts() const {
  if (impl_->scripts_split) return impl_->scripts;
  std::string out;
  for (const Node& s : select(query::SCRIPTS)) {
    out += s.text();
    out += '\n';
  }
  return out;
}

}  // namespace corvane::community::html
