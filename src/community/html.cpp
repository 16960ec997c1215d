#include "community/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

#include "utils/text.h"

namespace corvane::community::html {

namespace {

void init_once() {
  // The library's own set-up must run once before any thread parses.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Well-formed UTF-8 without NUL bytes.
bool is_utf8(std::string_view s) {
  // Fast check for the common case; the slow replacement runs only on bad text.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == 0) return false;  // the parser would stop at it
      ++i;
      continue;
    }
    size_t len = 0;
    if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      len = 4;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90)) {
      return false;
    }
    i += len;
  }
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
  xmlXPathContextPtr ctx = nullptr;
  ~Impl() {
    if (ctx) xmlXPathFreeContext(ctx);
    if (doc) xmlFreeDoc(doc);
  }
};

Document::Document(std::string_view page) : impl_(std::make_unique<Impl>()) {
  init_once();
  std::string cleaned;
  if (!is_utf8(page)) {
    cleaned = utils::valid_utf8(page);
    utils::replace_all(cleaned, std::string_view("\0", 1), "\xEF\xBF\xBD");
    page = cleaned;
  }
  if (page.empty() || page.size() > static_cast<size_t>(INT_MAX)) return;
  impl_->doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                              HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                  HTML_PARSE_NONET | HTML_PARSE_COMPACT);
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
  impl_->ctx->node = context.raw();
  xmlXPathObjectPtr result =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), impl_->ctx);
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

std::string Document::scripts() const {
  std::string out;
  for (const Node& s : select(query::SCRIPTS)) {
    out += s.text();
    out += '\n';
  }
  return out;
}

}  // namespace corvane::community::html
