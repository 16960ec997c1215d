/*
 * Finds incoming trade offers and accepts only those that take nothing from the account.
 * process_incoming_trades reads three sources in turn: the Web API list, then the account's
 * trade-offer page parsed by parse_trade_offers_page, then CSFloat's deliveries. All three feed
 * the shared accepted, refused and gives_nothing sets, so an offer refused by one source is never
 * accepted through a later one, and an offer already accepted is not accepted again. A CSFloat
 * delivery is accepted only when one of the first two sources has shown its content. The page is
 * read by plain string search over its HTML.
 */
#include <fmt/format.h>

#include "community/exceptions.h"
#include "community/utils.h"
#include "net/masking.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/steam_guard.h"
#include "utils/text.h"

namespace corvane::utils {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kOfferMarker = "id=\"tradeofferid_";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where an offer's block starts: the marker followed by digits and a closing quote.
bool offer_marker_at(std::string_view page, size_t at) {
  // Example: `id="tradeofferid_123"` passes; `id="tradeofferid_"` or a marker with no closing
  // quote after the digits does not.
  size_t i = at + kOfferMarker.size();
  const size_t digits = i;
  while (i < page.size() && page[i] >= '0' && page[i] <= '9')
    ++i;
  return i > digits && i < page.size() && page[i] == '"';
}

// "tradeoffer_items_ctn", white space, "active", then white space or a quote.
bool is_active(std::string_view block) {
  static constexpr std::string_view ctn = "tradeoffer_items_ctn";
  for (size_t at = block.find(ctn); at != std::string_view::npos; at = block.find(ctn, at + 1)) {
    size_t i = at + ctn.size();
    const size_t spaces = i;
    while (i < block.size() && is_space(block[i]))
      ++i;
    // At least one white-space character must come between the class and "active".
    if (i == spaces || block.substr(i, 6) != "active") continue;
    i += 6;
    // The character after "active" must be white space or a quote, so a longer class such as
    // "activeX" does not count.
    if (i < block.size() && (is_space(block[i]) || block[i] == '"')) return true;
  }
  return false;
}

// Item tiles before and after `split`.
std::pair<int, int> count_items(std::string_view block, size_t split) {
  static constexpr std::string_view tile = "class=\"trade_item";
  int before = 0, after = 0;
  for (size_t at = block.find(tile); at != std::string_view::npos; at = block.find(tile, at + 1)) {
    const size_t next = at + tile.size();
    // A tile class must end at a space or quote, so longer class names that merely start with
    // "trade_item" are not counted.
    if (next >= block.size() || (block[next] != ' ' && block[next] != '"')) continue;
    (at > split ? after : before)++;
  }
  return {before, after};
}

std::string partner_of(std::string_view block) {
  static constexpr std::string_view attr = "data-miniprofile=\"";
  const size_t at = block.find(attr);
  if (at == std::string_view::npos) return {};
  const size_t from = at + attr.size();
  const size_t end = block.find('"', from);
  if (end == std::string_view::npos) return {};
  try {
    // The account id in data-miniprofile is turned into a Steam id; a value that fails conversion
    // leaves the partner empty.
    return community::account_id_to_steam_id(block.substr(from, end - from));
  } catch (const community::SteamError&) {
    return {};
  }
}

std::string names_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "'" + escape_control(names[i]) + "'";
  }
  return out + "]";
}

std::string text_of(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Unsigned is tested first because is_number_integer is also true for unsigned values, and long
  // long would turn large ones negative.
  if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return {};
}

}  // namespace

OffersPage parse_trade_offers_page(std::string_view page) {
  std::vector<size_t> starts;
  for (size_t at = page.find(kOfferMarker); at != std::string_view::npos;
       at = page.find(kOfferMarker, at + 1)) {
    if (offer_marker_at(page, at)) starts.push_back(at);
  }
  OffersPage out;
  for (size_t i = 0; i < starts.size(); ++i) {
    // Each block runs from one marker to the next, or to the page's end, so a tile is counted only
    // within its own offer.
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : page.size();
    const std::string_view block = page.substr(starts[i], end - starts[i]);
    const size_t id_from = kOfferMarker.size();
    // offer_marker_at has already checked that a closing quote follows the digits, so this find
    // always succeeds.
    const std::string offer_id(block.substr(id_from, block.find('"', id_from) - id_from));
    if (!is_active(block)) continue;
    // Tiles before "tradeoffer_items secondary" are what we receive; tiles after it are what we
    // would give. An active block without this split is skipped entirely.
    const size_t split = block.find("tradeoffer_items secondary");
    if (split == std::string_view::npos) continue;
    const auto [receive, give] = count_items(block, split);
    if (give > 0) {
      // Any tile on our side marks the offer as refused, even when it also gives us items.
      out.refused.insert(offer_id);
      continue;
    }
    // An offer that shows no tiles at all is neither accepted nor refused.
    if (receive < 1) continue;
    out.receive_only.push_back({offer_id, partner_of(block)});
  }
  return out;
}

std::vector<WebApiOffer> SteamGuard::get_incoming_trade_offers() {
  // Without an API key this source yields nothing, and the page read later in the pass is the only
  // source.
  if (!options_.api_key || options_.api_key->empty()) return {};
  try {
    net::Request req;
    req.url = options_.urls.API + "/IEconService/GetTradeOffers/v1/";
    req.query = {{"key", options_.api_key->reveal()},
                 {"get_received_offers", "1"},
                 {"active_only", "1"},
                 {"get_descriptions", "1"}};
    req.timeout = options_.web_api_timeout;
    req.cancel = options_.stop;
    const net::Response res = http_.send(req);
    if (!res.ok()) throw std::runtime_error(fmt::format("HTTP {}", res.status));
    const auto answer = res.json();
    if (!answer) throw std::runtime_error("the answer is not JSON");
    const nlohmann::json& response = json_get(*answer, "response");

    std::map<std::string, std::string> names;
    const nlohmann::json& descriptions = json_get(response, "descriptions");
    if (descriptions.is_array()) {
      for (const auto& d : descriptions) {
        if (!d.is_object()) continue;
        const std::string instance = text_of(json_get(d, "instanceid"));
        // Descriptions are keyed "classid_instanceid", with a missing instance read as "0"; for
        // example, classid 123 with no instanceid gives "123_0".
        const std::string key =
            text_of(json_get(d, "classid")) + "_" + (instance.empty() ? "0" : instance);
        std::string name = text_of(json_get(d, "market_hash_name"));
        // The market hash name is preferred; the plain name is used when that is empty.
        if (name.empty()) name = text_of(json_get(d, "name"));
        names[key] = name;
      }
    }
    auto names_of = [&](const nlohmann::json& items) {
      std::vector<std::string> out;
      if (!items.is_array()) return out;
      for (const auto& item : items) {
        const std::string instance = text_of(json_get(item, "instanceid"));
        auto it = names.find(text_of(json_get(item, "classid")) + "_" +
                             (instance.empty() ? "0" : instance));
        // An item with no matching description gets an empty name, so the names line up
        // one-for-one with the items.
        out.push_back(it == names.end() ? std::string() : it->second);
      }
      return out;
    };

    std::vector<WebApiOffer> out;
    const nlohmann::json& received = json_get(response, "trade_offers_received");
    if (!received.is_array()) return out;
    for (const auto& o : received) {
      if (!o.is_object()) continue;
      WebApiOffer offer;
      offer.tradeofferid = text_of(json_get(o, "tradeofferid"));
      offer.accountid_other = json_get(o, "accountid_other");
      // An item list we cannot read is not an empty one: keep it as a list of one unknown.
      const auto list = [](const nlohmann::json& v) {
        if (v.is_null()) return nlohmann::json::array();
        if (v.is_array()) return v;
        // Example: an items_to_give that is an object becomes a one-element array, so the offer is
        // refused rather than treated as giving nothing.
        return nlohmann::json::array({v});
      };
      offer.items_to_give = list(json_get(o, "items_to_give"));
      offer.items_to_receive = list(json_get(o, "items_to_receive"));
      offer._give_names = names_of(offer.items_to_give);
      offer._receive_names = names_of(offer.items_to_receive);
      out.push_back(std::move(offer));
    }
    return out;
  } catch (const std::exception& e) {
    log::error("Ошибка получения трейд оферов: {}",
               net::mask_secrets(net::redact(e.what()), {options_.api_key->reveal()}));
    return {};
  }
}

SteamGuard::PageRead SteamGuard::read_offers_page() {
  PageRead out;
  auto client = _get_client();
  // read stays false on every failure path, including no login or no own Steam id.
  if (!client) return out;
  const std::string own = _get_own_steamid64(*client);
  if (own.empty()) {
    log::debug("Не удалось определить свой SteamID64 для страницы трейдов");
    return out;
  }
  try {
    community::Session& session = client->steam_session();
    net::Request req;
    req.url = session.urls().COMMUNITY + "/profiles/" + own + "/tradeoffers/";
    // Asks for the English page.
    req.query = {{"l", "english"}};
    const net::Response res = session.send(std::move(req));
    if (!res.ok()) throw std::runtime_error(fmt::format("HTTP {}", res.status));
    OffersPage page = parse_trade_offers_page(res.body);
    out.offers = std::move(page.receive_only);
    out.refused = std::move(page.refused);
    out.read = true;
  } catch (const std::exception& e) {
    log::debug("Страница трейдов не прочитана: {}", e.what());
  }
  return out;
}

std::vector<PageOffer> SteamGuard::get_incoming_offers_via_session() {
  return read_offers_page().offers;
}

void SteamGuard::process_incoming_trades() {
  std::unique_lock pass(incoming_mu_, std::try_to_lock);
  // Checks the login once up front, so a failed login does not repeat for each source.
  if (!pass.owns_lock()) return;  // the pass under way accepts what is there
  // Nothing can be accepted without a login; one failed attempt per run is enough.
  if (!_get_client()) return;
  std::set<std::string> accepted;
  std::set<std::string> refused;
  // Offers whose content we read and that give nothing of ours: the only ones we accept.
  std::set<std::string> gives_nothing;

  for (const auto& offer : get_incoming_trade_offers()) {
    const std::string& id = offer.tradeofferid;
    if (id.empty()) continue;
    // Any item on our side refuses the offer and notifies the user; it is then skipped by the page
    // and CSFloat steps.
    if (!offer.items_to_give.empty()) {
      refused.insert(id);
      const size_t count = offer.items_to_give.size();
      log::warning(
          "⚠️ Трейд {}: просят отдать {} предмет(ов) — НЕ "
          "принимаю",
          id, count);
      notice("ctx_trade_grab", "body_trade_grab",
             {{"offer_id", id}, {"count", std::to_string(count)}});
      continue;
    }
    // An offer with nothing in either list is neither accepted nor refused.
    if (offer.items_to_receive.empty()) continue;
    // Marked before the accept, so if the accept fails, the page or CSFloat step in this same pass
    // may try again.
    gives_nothing.insert(id);
    log::info("✅ Трейд {} — только получаем {}, принимаю", id, names_text(offer._receive_names));
    if (accept_trade_offer(id, text_of(offer.accountid_other))) accepted.insert(id);
    // A true result from pause ends the pass at once.
    if (pause(1s)) return;
  }

  PageRead page = read_offers_page();
  // Offers the page shows taking our items are added to the refusals before its own receive-only
  // offers are checked.
  refused.insert(page.refused.begin(), page.refused.end());
  for (const auto& offer : page.offers) {
    // A Web API refusal wins over the page's reading of the same offer.
    if (refused.contains(offer.offer_id)) continue;
    gives_nothing.insert(offer.offer_id);
    // An offer already accepted through the Web API is not accepted twice.
    if (accepted.contains(offer.offer_id)) continue;
    log::info("✅ Входящий подарок {} (мы ничего не отдаём) — принимаю", offer.offer_id);
    if (accept_trade_offer(offer.offer_id, offer.partner_steam_id)) accepted.insert(offer.offer_id);
    if (pause(1s)) return;
  }

  if (platforms::CSFloat* cs = csfloat(); cs && cs->has_key()) {
    std::vector<platforms::IncomingOffer> deliveries;
    try {
      // When reading fails, deliveries stays empty and the CSFloat step does nothing.
      deliveries = cs->get_incoming_offers();
    } catch (const std::exception& e) {
      log::debug("CSFloat: входящие офферы не получены: {}", e.what());
    }
    for (const auto& d : deliveries) {
      if (d.offer_id.empty() || accepted.contains(d.offer_id)) continue;
      if (refused.contains(d.offer_id)) continue;
      if (!gives_nothing.contains(d.offer_id)) {
        // CSFloat's word alone is not enough: the offer may also take one of our items.
        log::info("CSFloat доставка {} (офер {}): содержимое офера не прочитано — не принимаю",
                  escape_control(d.name), d.offer_id);
        continue;
      }
      log::info("✅ CSFloat доставка {} (офер {}) — принимаю", escape_control(d.name), d.offer_id);
      if (accept_trade_offer(d.offer_id, d.seller_steam_id)) accepted.insert(d.offer_id);
      if (pause(1s)) return;
    }
  }

  // Only a pass that accepted at least one offer logs a count.
  if (!accepted.empty()) log::info("📬 Принято входящих оферов: {}", accepted.size());
}

}  // namespace corvane::utils
