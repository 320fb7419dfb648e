// quorvane-logo-drawer: draws the SVG logos of strangers' domains into small
// PNG pictures for the host, one after another, in a process of its own.
//
// An SVG's drawing cost has no bound of its own: nested <use> elements
// multiply, a filter can ask for any amount of work per pixel, and the SVG
// library ends its process on some malformed input. Here that costs this
// process, which the host kills when a drawing passes its time limit.
//
// Protocol on standard input and output, one exchange after another:
//   in:  4-byte big-endian length, then the SVG document;
//   out: one byte ('P' drawn, 'N' refused), 4-byte big-endian length, then
//        the PNG picture (empty when refused).
// The process ends when its input ends.
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// The side of the square picture: a logo is shown at most 44 CSS pixels
// wide, so this is sharp up to a device scale of about three.
constexpr int kSide = 128;
// What a logo may hold before it is refused unseen. Brand logos and site
// icons have tens to a few hundred elements.
constexpr size_t kMaxElements = 10000;
// Elements drawn once every <use> is counted as a copy of what it names.
constexpr uint64_t kMaxDrawn = 20000;
constexpr uint32_t kMaxInput = 1u << 20;
// The address space of this process: far above what a 128-pixel drawing
// needs, far below what would slow the desktop down.
constexpr rlim_t kMaxMemory = 512ull << 20;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool named(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string attribute(const xmlNode* n, const char* name, const char* ns = nullptr) {
  xmlChar* v = ns ? xmlGetNsProp(n, X(name), X(ns)) : xmlGetNoNsProp(n, X(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Counts the elements drawn under a document whose <use> references are
// followed: each element once, plus what each <use> names, with no end for a
// reference that leads back to itself.
class DrawnCount {
 public:
  explicit DrawnCount(xmlNode* root) { index(root); }

  bool too_many_elements() const { return elements_ > kMaxElements; }

  // The count, or none for a loop; saturates at kMaxDrawn + 1.
  bool within_bound(xmlNode* root) {
    uint64_t n = 0;
    return count(root, n) && n <= kMaxDrawn;
  }

 private:
  void index(xmlNode* n) {
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      ++elements_;
      if (elements_ > kMaxElements) return;
      std::string id = attribute(n, "id");
      if (!id.empty()) ids_.emplace(std::move(id), n);
      index(n->children);
    }
  }

  xmlNode* target(const xmlNode* use) {
    std::string href = attribute(use, "href");
    if (href.empty()) href = attribute(use, "href", "http://www.w3.org/1999/xlink");
    if (href.size() < 2 || href[0] != '#') return nullptr;
    auto it = ids_.find(href.substr(1));
    return it == ids_.end() ? nullptr : it->second;
  }

  // The drawn count of `n` and its subtree, memoised per element.
  bool count(xmlNode* n, uint64_t& out) {
    auto [it, fresh] = memo_.try_emplace(n, kBusy);
    if (!fresh) {
      if (it->second == kBusy) return false;  // a reference loop
      out = it->second;
      return true;
    }
    uint64_t total = 1;
    for (xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      uint64_t sub = 0;
      if (!count(c, sub)) return false;
      total = std::min<uint64_t>(total + sub, kMaxDrawn + 1);
    }
    if (named(n, "use"))
      if (xmlNode* t = target(n)) {
        uint64_t sub = 0;
        if (!count(t, sub)) return false;
        total = std::min<uint64_t>(total + sub, kMaxDrawn + 1);
      }
    memo_[n] = total;
    out = total;
    return true;
  }

  static constexpr uint64_t kBusy = UINT64_MAX;
  size_t elements_ = 0;
  std::unordered_map<std::string, xmlNode*> ids_;
  std::unordered_map<xmlNode*, uint64_t> memo_;
};

// The checks made before the SVG library sees a document: no declarations
// (an entity can expand to any size), an element count and a drawn count.
bool within_limits(std::string_view svg) {
  if (svg.find("<!ENTITY") != std::string_view::npos) return false;
  xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  bool ok = false;
  if (!(doc->intSubset && doc->intSubset->children)) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root && named(root, "svg")) {
      DrawnCount drawn(root);
      ok = !drawn.too_many_elements() && drawn.within_bound(root);
    }
  }
  xmlFreeDoc(doc);
  return ok;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The PNG picture of the document, or empty.
std::string draw(std::string_view svg) {
  if (!within_limits(svg)) return {};
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    g_clear_error(&error);
    return {};
  }
  std::string png;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, kSide, kSide};
  bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  g_clear_error(&error);
  cairo_destroy(cr);
  if (drawn) {
    cairo_surface_flush(surface);
    if (cairo_surface_write_to_png_stream(surface, append, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return png;
}

bool read_all(void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::read(0, p, n);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool write_all(const void* buf, size_t n) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::write(1, p, n);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

int main() {
  // Ends with the host, also while a drawing runs.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  rlimit mem{kMaxMemory, kMaxMemory};
  setrlimit(RLIMIT_AS, &mem);
  // One drawing thread and few malloc arenas: the work of one logo stays on
  // one core, and the address-space limit is not spent on reservations.
  setenv("RAYON_NUM_THREADS", "1", 1);
  mallopt(M_ARENA_MAX, 2);
  // The picture's buffers are kept from one drawing to the next rather than
  // mapped afresh each time: fresh pages cost more than the drawing.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  xmlInitParser();

  for (;;) {
    unsigned char head[4];
    if (!read_all(head, 4)) return 0;
    uint32_t n = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
    if (n > kMaxInput) return 1;
    std::string svg(n, '\0');
    if (!read_all(svg.data(), n)) return 0;
    std::string png = draw(svg);
    auto len = static_cast<uint32_t>(png.size());
    unsigned char out[5] = {static_cast<unsigned char>(png.empty() ? 'N' : 'P'), static_cast<unsigned char>(len >> 24),
                            static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 8),
                            static_cast<unsigned char>(len)};
    if (!write_all(out, 5) || !write_all(png.data(), png.size())) return 0;
  }
}
