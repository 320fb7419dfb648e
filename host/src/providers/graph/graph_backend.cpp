/*
 * Adapts the Graph folder and message functions to the MailBackend interface. Each override
 * forwards to one free function with the provider and answers its result unchanged. Arguments that
 * the Graph functions do not take are dropped: the cached page, the folder id where Graph
 * addresses a message by its id alone, and the optional number. The backend keeps the provider
 * through a shared pointer for as long as the backend lives.
 */
#include "providers/graph/graph_backend.hpp"

#include "providers/graph/folders.hpp"
#include "providers/graph/messages.hpp"

namespace qv::providers {

namespace {

class GraphBackend final : public MailBackend {
 public:
  explicit GraphBackend(std::shared_ptr<GraphProvider> p) : p_(std::move(p)) {}

  // Answers false, matching list_messages below: it ignores the cached page it is given and always
  // reads the page from Graph.
  bool reuses_cached_page() const override { return false; }

  Task<Result<std::vector<mail::Folder>>> list_folders() override { co_return co_await graph_list_folders(*p_); }

  Task<Result<mail::Folder>> create_folder(const std::string& name,
                                           const std::optional<std::string>& parent_id) override {
    co_return co_await graph_create_folder(*p_, name, parent_id);
  }

  Task<Result<void>> empty_folder(const std::string& folder_id) override {
    co_return co_await graph_empty_folder(*p_, folder_id);
  }

  // The offset and limit go to Graph as $skip and $top. The unnamed cached page is not used.
  Task<Result<mail::MessagePage>> list_messages(const std::string& folder_id, uint32_t offset, uint32_t limit,
                                                const std::optional<mail::MessagePage>&) override {
    co_return co_await graph_list_messages(*p_, folder_id, offset, limit);
  }

  Task<Result<mail::MessagePage>> search(const std::string& folder_id, const std::string& query) override {
    co_return co_await graph_search(*p_, folder_id, query);
  }

  // The optional number is not used. `use` only decides how inline images found in the HTML are
  // replaced.
  Task<Result<mail::MessageDetail>> get_message(const std::string& folder_id, const std::string& message_id,
                                                std::optional<uint32_t>, mail::DetailUse use) override {
    co_return co_await graph_get_message(*p_, folder_id, message_id, use);
  }

  // Messages that fail to load are left out rather than failing the batch.
  Task<Result<std::vector<mail::MessageDetail>>> prefetch(const std::string& folder_id,
                                                          const std::vector<std::string>& ids,
                                                          std::optional<uint32_t>) override {
    // graph_prefetch_messages answers a plain vector, which becomes a successful Result here, so
    // this call never fails as a whole.
    co_return co_await graph_prefetch_messages(*p_, folder_id, ids);
  }

  // The folder is ignored because the message path is /me/messages/{id}, which does not depend on
  // the folder.
  Task<Result<std::string>> raw_source(const std::string&, const std::string& message_id,
                                       std::optional<uint32_t>) override {
    co_return co_await graph_raw_message(*p_, message_id);
  }

  Task<Result<void>> set_read(const std::string&, const std::vector<std::string>& ids, bool read,
                              std::optional<uint32_t>) override {
    co_return co_await graph_set_read(*p_, ids, read);
  }

  Task<Result<void>> set_flag(const std::string&, const std::vector<std::string>& ids,
                              std::optional<mail::FlagColor> color, std::optional<uint32_t>) override {
    co_return co_await graph_set_flags(*p_, ids, color);
  }

  Task<Result<void>> move(const std::string&, const std::vector<std::string>& ids, const std::string& dest_folder_id,
                          std::optional<uint32_t>) override {
    co_return co_await graph_move_messages(*p_, ids, dest_folder_id);
  }

  // Sends one DELETE per message, all together. Unlike emptying a folder, a message that is
  // already gone counts as a failure here.
  Task<Result<void>> remove(const std::string&, const std::vector<std::string>& ids, std::optional<uint32_t>) override {
    co_return co_await graph_delete_messages(*p_, ids);
  }

 private:
  std::shared_ptr<GraphProvider> p_;
};

}  // namespace

// The backend shares ownership of the provider rather than copying it. Every call through it
// therefore uses the same limiter, HTTP client and role map.
std::shared_ptr<MailBackend> make_graph_backend(std::shared_ptr<GraphProvider> provider) {
  return std::make_shared<GraphBackend>(std::move(provider));
}

}  // namespace qv::providers
