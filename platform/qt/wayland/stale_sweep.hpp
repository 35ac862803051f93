// Where a layer surface was, some compositors do not paint again (sway 1.7 keeps the earlier
// pictures of a surface moved on an output away from the layout's origin): a transparent
// surface of ours, shown there for one frame, makes them paint that part of the output anew.
#pragma once

#include <QObject>
#include <QRect>
#include <memory>
#include <vector>

struct wl_output;

namespace velmora::platform::qt::wayland {

class Connection;

class StaleSweep {
  public:
    explicit StaleSweep(Connection& connection);
    ~StaleSweep();
    StaleSweep(const StaleSweep&) = delete;
    StaleSweep& operator=(const StaleSweep&) = delete;

    // `area` in the output's own coordinates.
    void sweep(wl_output* output, QRect area);

  private:
    class Pass;

    void finished(Pass* pass);

    Connection& connection_;
    std::vector<std::unique_ptr<Pass>> passes_;
    QObject context_;  // owns the deferred ends of the passes
};

}  // namespace velmora::platform::qt::wayland
