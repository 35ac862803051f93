// Region services over RectRegion, for the backends without native regions. Keeps every
// region alive until destroyed or handed to a window, so tests can see what leaked.
#pragma once

#include <map>

#include "platform/regions.hpp"

namespace velmora::platform {

class RectRegionServices : public RegionServices {
  public:
    RegionHandle createFromData(const void* data, std::uint32_t byteCount) override;
    RegionHandle createRect(std::int32_t left, std::int32_t top, std::int32_t right,
                            std::int32_t bottom) override;
    void offset(RegionHandle region, std::int32_t dx, std::int32_t dy) override;
    void combineOr(RegionHandle dest, RegionHandle a, RegionHandle b) override;
    void copyWindowOutline(Window& window, RegionHandle dest) override;
    bool setWindowOutline(Window& window, RegionHandle region) override;
    void selectClip(Window& window, RegionHandle region) override;
    void destroy(RegionHandle region) override;

    // Regions created and neither destroyed nor handed to a window.
    std::size_t liveCount() const { return live_.size(); }
    const RectRegion* find(RegionHandle region) const;

  private:
    RegionHandle add(RectRegion region);

    std::map<RegionHandle, RectRegion> live_;
    RegionHandle next_ = 1;
};

}  // namespace velmora::platform
