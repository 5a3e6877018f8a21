/*
 * Each ad call goes through record(), which appends an entry to calls and then tells onCall, so a
 * test can read the history afterwards or react as it happens.
 */
#pragma once
// An ad client that records every call and never shows anything: the headless platform's.
#include <functional>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace wob {

class RecordingAds : public AdClient {
public:
    // Entries are built from braces by position, so the field order matters; fields left out keep
    // their defaults.
    struct Call {
        std::string op;  // "supported", "request", "banner", "load", "show"
        std::string unit;
        AdRequest request;
        int width = 0, height = 0;
    };
    explicit RecordingAds(bool supported = false) : supported_(supported) {}
    bool isSupported() override {
        record({"supported"});
        return supported_;
    }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override {
        AdRequest r{childDirected, nonPersonalized};
        record({"request", "", r});
        return r;
    }
    // The position is not kept, so calls cannot show which one was asked for.
    void showBanner(const std::string& unit, int w, int h, BannerPosition, const AdRequest& r) override {
        record({"banner", unit, r, w, h});
    }
    void loadInterstitial(const std::string& unit, const AdRequest& r) override { record({"load", unit, r}); }
    void showInterstitial() override { record({"show"}); }

    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;
    int count(const std::string& op) const {
        int n = 0;
        for (auto& c : calls) n += c.op == op;
        return n;
    }

private:
    void record(Call c) {
        calls.push_back(c);
        // Stored first, so the hook finds the entry in calls; its reference may dangle once calls
        // grows.
        if (onCall) onCall(calls.back());
    }
    bool supported_;
};

}  // namespace wob
