// The frames' layer surface against a compositor in the same process, which runs on a thread of
// its own (the surface's start waits for answers): where the surface is placed, that it takes
// no input, that its first buffer waits for the configure, and that it follows moves and layers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/wayland/frame_surface.hpp"
// The protocol names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace

namespace velmora::platform::qt::wayland {
namespace {

// The names and x positions agree with the two outputs the Compositor announces, so that a QScreen
// and a wl_output can be recognised as the same monitor.
constexpr const char* kScreens = R"({"screens": [
  {"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96},
  {"name": "right", "x": 800, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})";

// What the compositor was asked, in order, as words the checks read.
struct Seen {
    // Handlers append as requests arrive, so a position in the list is a position in time; the
    // checks on order compare indices.
    std::vector<std::string> requests;
    std::string outputOfLayer;  // the output named at get_layer_surface
    // Empty until a set_input_region request arrives, which lets the test tell "never set" from
    // "set to a region that takes input".
    std::optional<bool> inputRegionEmpty;
    int buffersCommitted = 0;
    bool surfaceGone = false;
};

// A small Wayland server for one client, joined by a socket pair. After construction its request
// handlers run on thread_ and record into seen_ under mutex_; the test thread reads copies through
// seen() and acts as the client over clientFd().
class Compositor {
  public:
    Compositor() {
        display_ = wl_display_create();
        wl_display_init_shm(display_);
        // The versions announced bound what a client may use. Version 4 of wl_output is the first
        // with the name event, and version 2 of the layer shell is the first that allows the layer
        // to be changed later.
        wl_global_create(display_, &wl_compositor_interface, 4, this, bindCompositor);
        wl_global_create(display_, &zwlr_layer_shell_v1_interface, 2, this, bindLayerShell);
        for (const char* name : {"primary", "right"}) {
            // Allocated one by one because the pointer becomes the user data of the global and of
            // its resources, so the address must not change when the vector grows.
            auto* output = new Output{this, name, std::string(name) == "right" ? 800 : 0};
            outputs_.push_back(output);
            wl_global_create(display_, &wl_output_interface, 4, output, bindOutput);
        }
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // The server's client object takes over the first descriptor. The other end is handed out
        // by clientFd() for wl_display_connect_to_fd, which takes it over in turn.
        wl_client_create(display_, fds[0]);
        clientFd_ = fds[1];
        // Started last, when the globals and the client exist. From here until the join the
        // server's libwayland objects belong to this thread, as libwayland does no locking for
        // them.
        thread_ = std::thread([this] {
            while (!stop_) {
                // The 5 ms limit lets the loop look at stop_ even when no request comes. Events
                // sent by the handlers are only queued, so without the flush below the client
                // could wait for a configure that never leaves.
                wl_event_loop_dispatch(wl_display_get_event_loop(display_), 5);
                wl_display_flush_clients(display_);
            }
        });
    }
    // The thread is joined before the display goes, since its loop uses it, and the outputs are
    // deleted after the display whose globals point to them.
    ~Compositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy(display_);
        for (Output* output : outputs_) {
            delete output;
        }
    }

    int clientFd() const { return clientFd_; }
    // Returns a copy made under the lock, so the caller can go through it at leisure while the
    // server thread keeps recording.
    Seen seen() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Waits (a while at most) until `done` holds for what was seen, running `client` between.
    bool waitFor(const std::function<bool(const Seen&)>& done, const std::function<void()>& client) {
        // A limit, not a fixed delay: the loop ends as soon as the condition holds, and a request
        // that never comes gives false after ten seconds instead of a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // The client's events are handled on the calling thread, so it has to be run in every
            // round; otherwise the configure would stay unread and the condition could never
            // become true.
            client();
            if (done(seen())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

  private:
    struct Output {
        Compositor* owner;
        std::string name;
        int x;
    };
    struct Layer {
        Compositor* owner;
        wl_resource* surface;
        // Set at the first commit, so that later commits are not answered with another configure.
        bool configured = false;
    };
    // The user data of a wl_surface. A buffer is pending from attach to the next commit, and layer
    // stays null until the surface is given the layer role.
    struct SurfaceState {
        Compositor* owner;
        wl_resource* pendingBuffer = nullptr;
        Layer* layer = nullptr;
    };

    // Takes the mutex itself, and std::mutex is not recursive: code that already holds mutex_ has
    // to append to seen_.requests directly, as commit and getLayerSurface do.
    void note(const std::string& request) {
        const std::lock_guard<std::mutex> lock(mutex_);
        seen_.requests.push_back(request);
    }

    static void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* output = static_cast<Output*>(data);
        wl_resource* resource =
            wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
        // libwayland keeps the pointer to this table and does not copy it, hence the static
        // storage. The entries follow the order of the requests in the protocol.
        static const struct wl_output_interface implementation = {
            [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
        wl_resource_set_implementation(resource, &implementation, output, nullptr);
        wl_output_send_geometry(resource, output->x, 0, 300, 200, 0, "make", "model", 0);
        // The name event exists from version 4 on; a client bound to an older version must not be
        // sent it.
        if (version >= 4) {
            wl_output_send_name(resource, output->name.c_str());
        }
        wl_output_send_done(resource);
    }

    static void bindCompositor(wl_client* client, void* data, std::uint32_t version,
                               std::uint32_t id) {
        wl_resource* resource =
            wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        static const struct wl_compositor_interface implementation = {createSurface,
                                                                      createRegion};
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
    }

    static void createRegion(wl_client* client, wl_resource* compositor, std::uint32_t id) {
        wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
        // The rectangles added, counted in the region's user data.
        static const struct wl_region_interface implementation = {
            [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
            [](wl_client*, wl_resource* r, std::int32_t, std::int32_t, std::int32_t w,
               std::int32_t h) {
                // Used as a mark, not as a pointer: null means that no rectangle with an area was
                // added. A rectangle of 0x5 leaves it null, one of 1x1 sets it for good, as
                // subtract does nothing here.
                if (w > 0 && h > 0) {
                    wl_resource_set_user_data(r, reinterpret_cast<void*>(1));
                }
            },
            [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
               std::int32_t) {}};
        wl_resource_set_implementation(region, &implementation, nullptr, nullptr);
        (void)compositor;
    }

    static void createSurface(wl_client* client, wl_resource* compositor, std::uint32_t id) {
        auto* self = static_cast<Compositor*>(wl_resource_get_user_data(compositor));
        wl_resource* surface = wl_resource_create(client, &wl_surface_interface,
                                                  wl_resource_get_version(compositor), id);
        static const struct wl_surface_interface implementation = {
            .destroy = [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
            .attach =
                [](wl_client*, wl_resource* r, wl_resource* buffer, std::int32_t, std::int32_t) {
                    // Attaching only remembers the buffer; what counts as a frame is decided at
                    // the commit. A null buffer leaves nothing pending.
                    state(r).pendingBuffer = buffer;
                },
            .damage = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t) {},
            .frame =
                [](wl_client* owner, wl_resource*, std::uint32_t callback) {
                    // Never answered here: the checks need only the first frame.
                    wl_resource_create(owner, &wl_callback_interface, 1, callback);
                },
            .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
            .set_input_region =
                [](wl_client*, wl_resource* r, wl_resource* region) {
                    SurfaceState& s = state(r);
                    const std::lock_guard<std::mutex> lock(s.owner->mutex_);
                    // In the protocol a null region means that the whole surface takes input, so
                    // null is recorded as not empty. Only a region object without any area counts
                    // as taking none.
                    s.owner->seen_.inputRegionEmpty =
                        region != nullptr && wl_resource_get_user_data(region) == nullptr;
                },
            .commit = [](wl_client*, wl_resource* r) { state(r).owner->commit(r); },
            .set_buffer_transform = [](wl_client*, wl_resource*, std::int32_t) {},
            .set_buffer_scale = [](wl_client*, wl_resource*, std::int32_t) {},
            .damage_buffer = [](wl_client*, wl_resource*, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t) {},
            .offset = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
        };
        // The last argument runs whenever the resource goes, by the destroy request or with its
        // client. It reports the surface as gone and then frees the state, which nothing may use
        // afterwards.
        wl_resource_set_implementation(surface, &implementation, new SurfaceState{self},
                                       [](wl_resource* r) {
                                           SurfaceState* s = &state(r);
                                           {
                                               const std::lock_guard<std::mutex> lock(
                                                   s->owner->mutex_);
                                               s->owner->seen_.surfaceGone = true;
                                           }
                                           delete s;
                                       });
    }
    static SurfaceState& state(wl_resource* surface) {
        return *static_cast<SurfaceState*>(wl_resource_get_user_data(surface));
    }

    // Records whether this commit carries a buffer and clears the pending one. Attach, commit,
    // commit therefore gives "commit buffer" and then "commit", with buffersCommitted raised once.
    void commit(wl_resource* surface) {
        SurfaceState& s = state(surface);
        const bool buffer = s.pendingBuffer != nullptr;
        s.pendingBuffer = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            seen_.requests.push_back(buffer ? "commit buffer" : "commit");
            seen_.buffersCommitted += buffer ? 1 : 0;
        }
        // The initial commit of a layer surface is answered with its configure.
        if (s.layer != nullptr && !s.layer->configured && layerResource_ != nullptr) {
            s.layer->configured = true;
            // Serial 7 is what the test later looks for as "ack 7", and 8x6 is the size it asked
            // for. The send needs no lock, because handlers run on the server's thread.
            zwlr_layer_surface_v1_send_configure(layerResource_, 7, 8, 6);
        }
    }

    static void bindLayerShell(wl_client* client, void* data, std::uint32_t version,
                               std::uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &zwlr_layer_shell_v1_interface,
                                                   static_cast<int>(version), id);
        // The null entry is the shell's destroy request, which came with version 3; the global is
        // announced at version 2, so it cannot be called.
        static const struct zwlr_layer_shell_v1_interface implementation = {getLayerSurface,
                                                                            nullptr};
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
    }

    static void getLayerSurface(wl_client* client, wl_resource* shell, std::uint32_t id,
                                wl_resource* surface, wl_resource* output, std::uint32_t layer,
                                const char*) {
        auto* self = static_cast<Compositor*>(wl_resource_get_user_data(shell));
        wl_resource* resource = wl_resource_create(client, &zwlr_layer_surface_v1_interface,
                                                   wl_resource_get_version(shell), id);
        // Entries by position: size, anchor, exclusive zone, margin, keyboard, popup,
        // acknowledgement, destroy, layer. Most of them turn the request into words for the
        // checks, such as "size 8x6".
        static const struct zwlr_layer_surface_v1_interface implementation = {
            [](wl_client*, wl_resource* r, std::uint32_t w, std::uint32_t h) {
                of(r).note("size " + std::to_string(w) + "x" + std::to_string(h));
            },
            [](wl_client*, wl_resource* r, std::uint32_t anchor) {
                of(r).note("anchor " + std::to_string(anchor));
            },
            [](wl_client*, wl_resource* r, std::int32_t zone) {
                of(r).note("zone " + std::to_string(zone));
            },
            [](wl_client*, wl_resource* r, std::int32_t top, std::int32_t right,
               std::int32_t bottom, std::int32_t left) {
                of(r).note("margin " + std::to_string(top) + " " + std::to_string(right) + " " +
                           std::to_string(bottom) + " " + std::to_string(left));
            },
            [](wl_client*, wl_resource* r, std::uint32_t keys) {
                of(r).note("keyboard " + std::to_string(keys));
            },
            [](wl_client*, wl_resource*, wl_resource*) {},
            [](wl_client*, wl_resource* r, std::uint32_t serial) {
                of(r).note("ack " + std::to_string(serial));
            },
            [](wl_client*, wl_resource* r) {
                of(r).note("destroy layer");
                wl_resource_destroy(r);
            },
            [](wl_client*, wl_resource* r, std::uint32_t index) {
                of(r).note("layer " + std::to_string(index));
            },
        };
        wl_resource_set_implementation(resource, &implementation, self, nullptr);
        self->layerResource_ = resource;
        // This link makes the surface's next commit count as the initial one of its role, which
        // commit answers with a configure.
        state(surface).layer = new Layer{self, surface};
        // A client may pass no output and leave the choice to the compositor; outputOfLayer is
        // then the empty string.
        const auto* named =
            output != nullptr ? static_cast<Output*>(wl_resource_get_user_data(output)) : nullptr;
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->seen_.outputOfLayer = named != nullptr ? named->name : "";
        self->seen_.requests.push_back("get_layer_surface " + std::to_string(layer));
    }
    // Valid for layer surface resources only, whose user data is the Compositor itself. For a
    // wl_surface the user data is a SurfaceState, read through state().
    static Compositor& of(wl_resource* layer) {
        return *static_cast<Compositor*>(wl_resource_get_user_data(layer));
    }

    wl_display* display_ = nullptr;
    int clientFd_ = -1;
    std::vector<Output*> outputs_;
    wl_resource* layerResource_ = nullptr;
    std::thread thread_;
    // Written by the destructor's thread and read by the server's loop, hence atomic.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Seen seen_;
};

// Gives the first exact match, so "commit" does not find "commit buffer". A missing item gives
// list.size(), which lets the callers test for presence with a plain "less than".
std::size_t indexOf(const std::vector<std::string>& list, const std::string& item) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == item) {
            return i;
        }
    }
    return list.size();
}

QScreen* screenNamed(const char* name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name)) {
            return screen;
        }
    }
    return nullptr;
}

TEST(FrameSurface, PlacedLikeQtsSurfaceTakingNoInputAndDrawnOnlyAfterItsConfigure) {
    // Declared before the frames, so it is destroyed after them and the server still runs while
    // the client side is taken down.
    Compositor server;
    // The connection is handed over first; connect then needs the server thread's answers, which
    // is why the compositor cannot be run from this thread.
    FrameSurface::begin(wl_display_connect_to_fd(server.clientFd()));
    std::unique_ptr<FrameSurface> frames = FrameSurface::connect();
    ASSERT_NE(frames, nullptr);
    Surface surface;
    surface.resize(8, 6);
    surface.markAllDirty();
    int ready = 0;
    // Draws from within the handler, as the first buffer may go out only once the configure has
    // come. The captured surface and counter outlive the waits below.
    frames->setReadyHandler([&] {
        ++ready;
        frames->present(surface, surface.takeDirty(), 1);
    });
    QScreen* right = screenNamed("right");
    ASSERT_NE(right, nullptr);
    // The point becomes margins from the top left corner, y as top and x as left: (30, 40) is
    // expected as "margin 40 0 0 30". The overlay layer is number 3 in "get_layer_surface 3".
    frames->show(right, QPoint(30, 40), QSize(8, 6), ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
    ASSERT_TRUE(server.waitFor([](const Seen& s) { return s.buffersCommitted == 1; },
                               [&] { frames->dispatch(); }))
        << "no frame after the configure";
    EXPECT_EQ(ready, 1);

    const Seen seen = server.seen();
    EXPECT_EQ(seen.outputOfLayer, "right") << "not on the output of the window's screen";
    // An assertion that ends the test, because the next check dereferences the optional.
    ASSERT_TRUE(seen.inputRegionEmpty.has_value()) << "the input region was never set";
    EXPECT_TRUE(*seen.inputRegionEmpty) << "the picture takes input from Qt's surface";
    const std::vector<std::string>& r = seen.requests;
    for (const char* want :
         {"get_layer_surface 3", "size 8x6", "margin 40 0 0 30", "zone -1", "keyboard 0"}) {
        EXPECT_LT(indexOf(r, want), r.size()) << "never asked: " << want;
    }
    // The anchor bits are top 1 and left 4. Were the request missing, indexOf would give the size
    // and at() would throw, which fails the test as well.
    EXPECT_EQ(r.at(indexOf(r, "anchor 5")), "anchor 5");  // top | left
    // The order wanted is "commit", then "ack 7", then "commit buffer". Under the layer shell
    // protocol a buffer committed before the first configure is acknowledged is an error.
    const std::size_t ack = indexOf(r, "ack 7");
    const std::size_t firstBuffer = indexOf(r, "commit buffer");
    ASSERT_LT(ack, r.size()) << "the configure was not acknowledged";
    EXPECT_LT(ack, firstBuffer) << "a buffer before the configure was acknowledged";
    EXPECT_LT(indexOf(r, "commit"), ack) << "the role's first commit must carry no buffer";

    // A move and a step down to the top layer go out at once, each with a commit.
    const std::size_t before = r.size();
    frames->setMargin(QPoint(50, 60));
    frames->setLayer(ZWLR_LAYER_SHELL_V1_LAYER_TOP);
    ASSERT_TRUE(server.waitFor(
        [before](const Seen& s) {
            // Waiting for "layer 2" alone could end before its commit has arrived; the count of
            // four makes sure the whole tail is there to compare.
            return s.requests.size() >= before + 4 &&
                   indexOf(s.requests, "layer 2") < s.requests.size();
        },
        [&] { frames->dispatch(); }));
    const std::vector<std::string> after = server.seen().requests;
    const std::vector<std::string> tail(after.begin() + static_cast<long>(before), after.end());
    // Compared as a whole, so an extra request or a shared commit fails too. The point (50, 60)
    // gives top 60 and left 50, and the top layer is number 2.
    EXPECT_EQ(tail, (std::vector<std::string>{"margin 60 0 0 50", "commit", "layer 2", "commit"}));

    frames->hide();
    EXPECT_TRUE(server.waitFor([](const Seen& s) { return s.surfaceGone; },
                               [&] { frames->dispatch(); }));
    // The surface could also vanish with its connection, so the explicit request to destroy the
    // layer surface is looked for as well.
    EXPECT_LT(indexOf(server.seen().requests, "destroy layer"), server.seen().requests.size());
}

}  // namespace
}  // namespace velmora::platform::qt::wayland

int main(int argc, char** argv) {
    // The offscreen platform with two named screens, as the outputs above are named.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() /
        ("velmora-frames-screens-" + std::to_string(QCoreApplication::applicationPid()) +
         ".json");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Qt reads it.
    std::ofstream(config) << velmora::platform::qt::wayland::kScreens;
    // Has to come before the QGuiApplication, whose constructor loads the platform plugin that
    // this variable names.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str());
    QGuiApplication application(argc, argv);
    std::filesystem::remove(config);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
