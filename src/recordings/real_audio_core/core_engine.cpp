// The engine of our Real Audio core library and the library's two entry points.
#include <algorithm>
#include <memory>
#include <vector>

#include "recordings/real_audio_core/core_player.h"

namespace aircaster::realaudio {

namespace {

// Owns its players and steps the open ones. Closed players move to a second list, so pointers the
// program still holds to them remain usable until the engine is deleted.
class CoreEngine : public Engine {
public:
    virtual ~CoreEngine() = default;

    Result createPlayer(Player** player) override {
        if (!player) return kFailed;
        // Each player is allocated on its own, so the pointer handed out survives growth of the
        // list.
        players_.push_back(std::make_unique<CorePlayer>());
        *player = players_.back().get();
        return kOk;
    }
    Result closePlayer(Player* player) override {
        const auto it = std::find_if(players_.begin(), players_.end(),
                                     [&](const auto& p) { return p.get() == player; });
        // An unknown player, or one closed before, is not in the open list and fails here.
        if (it == players_.end()) return kFailed;
        // The player's interfaces stay valid until the engine closes.
        (*it)->stop();
        closed_.push_back(std::move(*it));
        // Erasing drops only the emptied slot; the player itself now belongs to `closed_`.
        players_.erase(it);
        return kOk;
    }
    void processEvents() override {
        for (auto& p : players_) p->step();
    }

private:
    std::vector<std::unique_ptr<CorePlayer>> players_;
    std::vector<std::unique_ptr<CorePlayer>> closed_;
};

}  // namespace

}  // namespace aircaster::realaudio

extern "C" __attribute__((visibility("default"))) aircaster::realaudio::Result CreateEngine(
    aircaster::realaudio::Engine** engine) {
    if (!engine) return aircaster::realaudio::kFailed;
    *engine = new aircaster::realaudio::CoreEngine();
    return aircaster::realaudio::kOk;
}

extern "C" __attribute__((visibility("default"))) aircaster::realaudio::Result CloseEngine(
    aircaster::realaudio::Engine* engine) {
    // Deleting the engine destroys open and closed players alike, and their destructors close and
    // release a device still set. A null engine is accepted.
    delete static_cast<aircaster::realaudio::CoreEngine*>(engine);
    return aircaster::realaudio::kOk;
}
