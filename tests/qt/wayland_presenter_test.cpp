// The Wayland presenter against a compositor in the same process (libwayland-server over a
// socket pair): what each commit carries (the buffer's pixels, its damage, its scale), when a
// frame goes out (only once the last one's frame callback is answered), and that a buffer the
// compositor still holds is never written.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cctype>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "platform/qt/wayland/presenter.hpp"

namespace velmora::platform::qt::wayland {
namespace {

// What one wl_surface.commit carried, as the compositor saw it.
struct Commit {
    // Identifies the buffer rather than its contents, so two commits can be compared for reuse.
    // Null when nothing was attached since the commit before.
    wl_resource* buffer = nullptr;
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // the buffer at the commit
    std::vector<PixelRect> damage;
    std::vector<PixelRect> bufferDamage;
    int scale = 1;
};

// Collects requests as pending state and turns them into a Commit when the client commits. Buffer,
// damage and frame callbacks are used up by that commit; the scale stays until it is set again.
struct ServerSurface {
    wl_resource* resource = nullptr;
    wl_resource* pendingBuffer = nullptr;
    std::vector<PixelRect> damage;
    std::vector<PixelRect> bufferDamage;
    int scale = 1;
    std::vector<wl_resource*> pendingFrames;
    std::vector<wl_resource*> frames;  // committed, waiting for done
    std::vector<Commit> commits;

    // Takes the snapshot at once, while the shared memory still holds what the client drew. A
    // later write to the same buffer changes that memory but not the copy in `commits`.
    void commit() {
        Commit c;
        c.buffer = pendingBuffer;
        if (pendingBuffer != nullptr) {
            wl_shm_buffer* shm = wl_shm_buffer_get(pendingBuffer);
            c.width = wl_shm_buffer_get_width(shm);
            c.height = wl_shm_buffer_get_height(shm);
            const auto* data = static_cast<const Pixel*>(wl_shm_buffer_get_data(shm));
            // Reads one unbroken run of width x height pixels, so it relies on rows without
            // padding. A 9 x 7 surface at scale 2 gives 18 * 14 = 252 pixels.
            c.pixels.assign(data, data + static_cast<std::size_t>(c.width) * c.height);
        }
        c.damage = std::move(damage);
        c.bufferDamage = std::move(bufferDamage);
        c.scale = scale;
        // A moved-from vector has no guaranteed contents, so both lists are cleared to keep this
        // commit's damage out of the next one.
        damage.clear();
        bufferDamage.clear();
        pendingBuffer = nullptr;
        // Appended, not assigned: callbacks of earlier commits that are still unanswered stay in
        // the list and are answered together with these.
        frames.insert(frames.end(), pendingFrames.begin(), pendingFrames.end());
        pendingFrames.clear();
        commits.push_back(std::move(c));
    }
};

// The compositor: wl_shm from libwayland, a wl_compositor of the version asked, surfaces that
// record every commit. It releases buffers and answers frame callbacks only when told.
class Compositor {
  public:
    // The version given here caps what the client can bind, and through it the version of its
    // surfaces. That is how a test picks an older compositor.
    explicit Compositor(int compositorVersion) {
        display_ = wl_display_create();
        wl_display_init_shm(display_);
        wl_global_create(display_, &wl_compositor_interface, compositorVersion, this, bind);
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // The wl_client takes over this end of the socket pair. The other end goes to the Client,
        // whose display closes it on disconnect, so one Compositor serves one Client.
        client_ = wl_client_create(display_, fds[0]);
        clientFd_ = fds[1];
    }
    ~Compositor() { wl_display_destroy(display_); }

    int takeClientFd() { return clientFd_; }
    // Throws while no surface exists. The Client's constructor creates one and pumps it through,
    // so this can be called once a Client has been built.
    ServerSurface& surface() { return *surfaces_.at(0); }

    // Runs what the client sent and sends what we queued.
    void run() {
        // A timeout of 0 handles what has already arrived and returns at once. Waiting here would
        // hang, since the client that would send more runs on this same thread.
        wl_event_loop_dispatch(wl_display_get_event_loop(display_), 0);
        wl_display_flush_clients(display_);
    }
    // Answers committed callbacks only; those requested since the last commit stay pending. The
    // done events reach the client at its next pump().
    void answerFrames() {
        for (wl_resource* callback : surface().frames) {
            wl_callback_send_done(callback, 0);
            // done is the last event of a wl_callback, so the server's side of the object goes
            // with it, and the list is emptied so that no destroyed resource is answered twice.
            wl_resource_destroy(callback);
        }
        surface().frames.clear();
    }
    void release(wl_resource* buffer) { wl_buffer_send_release(buffer); }
    // The pixels of `buffer` as they are now.
    static std::vector<Pixel> pixelsOf(wl_resource* buffer) {
        wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
        const auto* data = static_cast<const Pixel*>(wl_shm_buffer_get_data(shm));
        const std::size_t count = static_cast<std::size_t>(wl_shm_buffer_get_stride(shm) / 4) *
                                  wl_shm_buffer_get_height(shm);
        return {data, data + count};
    }

  private:
    static void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* resource =
            wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        // libwayland keeps the pointer to this table instead of copying it, so the table has to
        // outlive the call; hence static. The table of surface requests below is static for the
        // same reason.
        static const struct wl_compositor_interface compositor = {createSurface, createRegion};
        wl_resource_set_implementation(resource, &compositor, data, nullptr);
    }
    static void createSurface(wl_client* client, wl_resource* compositor, std::uint32_t id) {
        auto* self = static_cast<Compositor*>(wl_resource_get_user_data(compositor));
        auto surface = std::make_unique<ServerSurface>();
        // The surface takes the version of the wl_compositor it was made from, which decides
        // whether the client may use set_buffer_scale and damage_buffer on it.
        surface->resource = wl_resource_create(client, &wl_surface_interface,
                                               wl_resource_get_version(compositor), id);
        static const struct wl_surface_interface implementation = {
            .destroy = [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
            .attach =
                [](wl_client*, wl_resource* r, wl_resource* buffer, std::int32_t, std::int32_t) {
                    of(r).pendingBuffer = buffer;
                },
            .damage =
                [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h) { of(r).damage.push_back({x, y, x + w, y + h}); },
            .frame =
                [](wl_client* owner, wl_resource* r, std::uint32_t callback) {
                    // The callback waits among the pending ones because a frame request belongs to
                    // the next commit, not to the moment it is made.
                    of(r).pendingFrames.push_back(
                        wl_resource_create(owner, &wl_callback_interface, 1, callback));
                },
            .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
            .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
            .commit = [](wl_client*, wl_resource* r) { of(r).commit(); },
            .set_buffer_transform = [](wl_client*, wl_resource*, std::int32_t) {},
            .set_buffer_scale = [](wl_client*, wl_resource* r,
                                   std::int32_t scale) { of(r).scale = scale; },
            .damage_buffer =
                [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h) { of(r).bufferDamage.push_back({x, y, x + w, y + h}); },
            .offset = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
        };
        // The resource holds a bare pointer to the ServerSurface. It stays valid when `surfaces_`
        // grows, since the vector moves only the unique_ptrs, and the record outlives the
        // resource, which a destroy request ends on its own.
        wl_resource_set_implementation(surface->resource, &implementation, surface.get(),
                                       nullptr);
        self->surfaces_.push_back(std::move(surface));
    }
    static void createRegion(wl_client*, wl_resource*, std::uint32_t) {}
    static ServerSurface& of(wl_resource* surface) {
        return *static_cast<ServerSurface*>(wl_resource_get_user_data(surface));
    }

    wl_display* display_ = nullptr;
    wl_client* client_ = nullptr;
    int clientFd_ = -1;
    std::vector<std::unique_ptr<ServerSurface>> surfaces_;

};


// The program's side: Qt's surface on the default queue, the presenter's objects on a queue of
// their own, which the owner runs whenever the compositor has sent something (as Qt's loop runs
// ours).
class Client {
  public:
    // Builds the connection in the order its parts depend on each other: globals first, then the
    // surface, then the presenter that uses both. The Compositor has to outlive this object, so
    // tests declare it first.
    explicit Client(Compositor& server) : server_(server) {
        display_ = wl_display_connect_to_fd(server.takeClientFd());
        queue_ = wl_display_create_queue(display_);
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
                auto* self = static_cast<Client*>(data);
                if (std::strcmp(interface, "wl_compositor") == 0) {
                    // Binds at the full version the compositor offers, so the number given to the
                    // Compositor is also the version of the surface the presenter gets.
                    self->compositor_ = static_cast<wl_compositor*>(
                        wl_registry_bind(registry, name, &wl_compositor_interface, version));
                } else if (std::strcmp(interface, "wl_shm") == 0) {
                    self->shm_ = static_cast<wl_shm*>(
                        wl_registry_bind(registry, name, &wl_shm_interface, 1));
                    // Objects made from a proxy inherit its queue, so pools and buffers created
                    // from this wl_shm deliver their events, release among them, on `queue_` and
                    // not on the default queue.
                    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(self->shm_), self->queue_);
                }
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(registry_, &listener, this);
        // The first round trip brings the globals, which fill `compositor_` and `shm_`. Creating
        // the surface before it would use a null compositor.
        pump();
        surface_ = wl_compositor_create_surface(compositor_);
        // Lets the compositor handle create_surface, so that server.surface() has an entry before
        // anything is presented.
        pump();
        presenter_ = std::make_unique<Presenter>(display_, queue_, shm_);
        presenter_->setSurface(surface_);
    }
    // The presenter goes first because it works with the surface, the shm object and the queue.
    // The queue goes after the proxies assigned to it, and the display last, since everything else
    // belongs to its connection.
    ~Client() {
        presenter_.reset();
        wl_surface_destroy(surface_);
        wl_shm_destroy(shm_);
        wl_compositor_destroy(compositor_);
        wl_registry_destroy(registry_);
        wl_event_queue_destroy(queue_);
        wl_display_disconnect(display_);
    }

    Presenter& presenter() { return *presenter_; }

    // Both ends exchange what they have until neither has more.
    void pump() {
        // One round is not enough when an event makes the presenter act: the first round delivers
        // a frame answer, the presenter commits in response, and the second round carries that
        // commit to the compositor. The third leaves room for what follows from it.
        for (int i = 0; i < 3; ++i) {
            wl_display_flush(display_);
            server_.run();
            // wl_display_prepare_read refuses while the default queue holds undispatched events,
            // so these are run first. Once it succeeds, it must be matched by either a read or a
            // cancel, as the two branches below do.
            while (wl_display_prepare_read(display_) != 0) {
                wl_display_dispatch_pending(display_);
            }
            pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
            if (poll(&readable, 1, 0) > 0) {
                wl_display_read_events(display_);
            } else {
                wl_display_cancel_read(display_);
            }
            // Reading only sorts events into their queues; the handlers run in these two calls.
            // The presenter's own run in the second, so without it neither frame answers nor
            // releases would reach it.
            wl_display_dispatch_pending(display_);
            wl_display_dispatch_queue_pending(display_, queue_);
        }
    }

  private:
    Compositor& server_;
    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_surface* surface_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
};

// Opaque and different at every pixel and every frame.
void paint(Surface& surface, std::uint32_t frame, const PixelRect& rect) {
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            // Frame, row and column each get a byte: frame 3 at column 6, row 4 has 0x030406 in
            // its low 24 bits. All three must stay below 256, or they would run into each other
            // and a stale pixel could pass for a fresh one.
            surface.data()[y * surface.width() + x] =
                kOpaque | (frame << 16) | (static_cast<Pixel>(y) << 8) | static_cast<Pixel>(x);
        }
    }
    surface.markDirty(rect);
}

// The Surface as a buffer at `scale` shows it: each pixel a scale x scale square, zero outside
// the outline.
std::vector<Pixel> expected(const Surface& surface, int scale,
                            const std::optional<RectRegion>& outline) {
    std::vector<Pixel> out;
    for (int y = 0; y < surface.height() * scale; ++y) {
        for (int x = 0; x < surface.width() * scale; ++x) {
            // Integer division maps a buffer pixel back to its surface pixel: at scale 2, buffer
            // columns 6 and 7 both show surface column 3. The outline is asked in surface pixels
            // too, so its edges scale along with the picture.
            const int sx = x / scale;
            const int sy = y / scale;
            const bool shown = !outline || outline->contains(sx, sy);
            out.push_back(shown ? surface.data()[sy * surface.width() + sx] : 0u);
        }
    }
    return out;
}

// Edges are multiplied, not sizes: {1, 1, 3, 2} at 2 becomes {2, 2, 6, 4}, which is twice as wide
// and twice as high.
PixelRect scaled(const PixelRect& r, int k) {
    return {r.left * k, r.top * k, r.right * k, r.bottom * k};
}

// How a compositor gives buffers back: wlroots copies a shm buffer at commit and releases it at
// once; KWin keeps the shown one until the next is committed; a slower one keeps the one
// before it too.
enum class Releases { AtCommit, WhenReplaced, AfterTheNext };

struct FrameCase {
    const char* name;
    int scale;
    bool outlined;
    Releases releases;
};

class PresenterFrames : public ::testing::TestWithParam<FrameCase> {};

// Each round paints one change, presents it and checks the single commit that results, then checks
// that the buffers still held kept their contents. Only after that are buffers given back, as the
// case prescribes, and the frame answered.
TEST_P(PresenterFrames, EveryCommitShowsTheWholeSurfaceAndNoHeldBufferIsWritten) {
    const FrameCase& c = GetParam();
    Compositor server(4);
    Client client(server);
    Surface surface;
    surface.resize(9, 7);
    paint(surface, 0, {0, 0, 9, 7});
    std::optional<RectRegion> outline;
    if (c.outlined) {
        // Two panes with column 4 and a one-pixel border left out, so the buffer has holes both
        // between the panes and around them.
        const PixelRect panes[] = {{1, 1, 4, 6}, {5, 1, 8, 6}};
        outline = RectRegion::fromRects(panes);
    }
    client.presenter().setScale(c.scale);
    client.presenter().setOutline(outline);

    // Changes in turn at places far apart, so that a buffer two frames old lacks both.
    const PixelRect changes[] = {{0, 0, 9, 7}, {1, 1, 3, 2}, {6, 4, 8, 6}, {2, 5, 7, 6},
                                 {0, 0, 1, 1}, {7, 1, 9, 3}, {3, 3, 6, 4}, {1, 1, 8, 6}};
    // Buffers the compositor has not given back, oldest first, each with the pixels it had when it
    // was committed.
    std::vector<std::pair<wl_resource*, std::vector<Pixel>>> held;
    std::uint32_t frame = 0;
    for (const PixelRect& change : changes) {
        paint(surface, ++frame, change);
        const PixelRect dirty = surface.takeDirty();
        const std::size_t before = server.surface().commits.size();
        client.presenter().present(surface, dirty);
        client.pump();
        // Exactly one commit per present: none would mean the frame was held back although the
        // last one was answered, two that a frame went out twice.
        ASSERT_EQ(server.surface().commits.size(), before + 1) << c.name << " frame " << frame;
        const Commit& commit = server.surface().commits.back();
        ASSERT_NE(commit.buffer, nullptr);
        EXPECT_EQ(commit.width, 9 * c.scale);
        EXPECT_EQ(commit.height, 7 * c.scale);
        EXPECT_EQ(commit.scale, c.scale);
        // Compares the whole buffer, not only the changed part. If the buffer of frame 1 is used
        // again for frame 3, it needs the change of frame 2, {1, 1, 3, 2}, as well as that of
        // frame 3, {6, 4, 8, 6}.
        EXPECT_EQ(commit.pixels, expected(surface, c.scale, outline))
            << c.name << ": frame " << frame << " is not whole";
        ASSERT_EQ(commit.bufferDamage.size(), 1u);
        const PixelRect damage = commit.bufferDamage[0];
        // The first frame has to damage everything, as nothing was shown before. Later ones may
        // damage more than the change but not less, or the compositor could leave old pixels on
        // screen.
        const PixelRect want = frame == 1 ? scaled({0, 0, 9, 7}, c.scale) : scaled(dirty, c.scale);
        EXPECT_TRUE(damage.left <= want.left && damage.top <= want.top &&
                    damage.right >= want.right && damage.bottom >= want.bottom)
            << c.name << ": frame " << frame << " damages too little";
        EXPECT_TRUE(commit.damage.empty()) << "damage_buffer is there at version 4";

        // `held` does not contain this frame's buffer yet, so a match means a buffer was attached
        // again before its release.
        for (const auto& [buffer, pixels] : held) {
            EXPECT_NE(buffer, commit.buffer) << c.name << ": a held buffer was attached again";
            EXPECT_EQ(Compositor::pixelsOf(buffer), pixels)
                << c.name << ": a buffer the compositor holds was written into";
        }
        held.emplace_back(commit.buffer, commit.pixels);
        // How many buffers stay with the compositor after this commit. With 2, frames 2 and 3 are
        // still held while frame 4 is drawn, which takes a third buffer.
        const std::size_t keep = c.releases == Releases::AtCommit       ? 0
                                 : c.releases == Releases::WhenReplaced ? 1
                                                                        : 2;
        while (held.size() > keep) {
            server.release(held.front().first);
            held.erase(held.begin());
        }
        // Queued along with the releases, so one pump delivers both. Without this answer the next
        // present would be held back and the commit count above would not rise.
        server.answerFrames();
        client.pump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, PresenterFrames,
    ::testing::Values(FrameCase{"released at commit", 1, true, Releases::AtCommit},
                      FrameCase{"released when replaced", 1, true, Releases::WhenReplaced},
                      FrameCase{"held past the next", 1, true, Releases::AfterTheNext},
                      FrameCase{"no outline", 1, false, Releases::WhenReplaced},
                      FrameCase{"scale 2", 2, true, Releases::WhenReplaced},
                      FrameCase{"scale 2 held", 2, true, Releases::AfterTheNext}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& ch : name) {
            // gtest allows only letters, digits and underscores in a test's name, so "scale 2
            // held" becomes "scale_2_held". The cast is needed because isalnum is undefined for
            // negative char values.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(WaylandPresenter, NothingIsDrawnUntilAskedThenAllThatChangedMeanwhile) {
    Compositor server(4);
    Client client(server);
    Surface surface;
    surface.resize(9, 7);
    paint(surface, 0, {0, 0, 9, 7});
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    ASSERT_EQ(server.surface().commits.size(), 1u);
    // With the buffer given back, only the unanswered frame callback can hold up the next frame.
    server.release(server.surface().commits.back().buffer);

    // Covered: the compositor answers no frame callback, however many ticks go by.
    paint(surface, 1, {1, 1, 2, 2});
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    paint(surface, 2, {6, 5, 8, 6});
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    EXPECT_EQ(server.surface().commits.size(), 1u) << "drew a frame nobody asked for";
    // The two changes merge into the rectangle around both: {1, 1, 2, 2} and {6, 5, 8, 6} give {1,
    // 1, 8, 6}.
    EXPECT_EQ(client.presenter().owed(), (PixelRect{1, 1, 8, 6}));

    // Shown again: the answer alone brings the frame, with both changes.
    server.answerFrames();
    // No present() comes in between, so the presenter draws this frame from the Surface it was
    // handed earlier.
    client.pump();
    ASSERT_EQ(server.surface().commits.size(), 2u);
    const Commit& commit = server.surface().commits.back();
    EXPECT_EQ(commit.pixels, expected(surface, 1, std::nullopt));
    ASSERT_EQ(commit.bufferDamage.size(), 1u);
    EXPECT_EQ(commit.bufferDamage[0], (PixelRect{1, 1, 8, 6}));
    EXPECT_TRUE(client.presenter().owed().empty());
}

// The frames are answered here, so a missing buffer is the only thing that can stop the fourth
// one. It has to go out on the release itself, without another present().
TEST(WaylandPresenter, EveryBufferHeldWaitsForARelease) {
    Compositor server(4);
    Client client(server);
    Surface surface;
    surface.resize(6, 5);
    std::uint32_t frame = 0;
    // A compositor that answers every frame but gives no buffer back.
    for (int i = 0; i < 3; ++i) {
        // The squares move along the diagonal, {0, 0, 2, 2}, {1, 1, 3, 3} and {2, 2, 4, 4}, so
        // each of the three buffers misses different changes by the end.
        paint(surface, ++frame, {i, i, i + 2, i + 2});
        client.presenter().present(surface, surface.takeDirty());
        client.pump();
        server.answerFrames();
        client.pump();
    }
    ASSERT_EQ(server.surface().commits.size(), 3u);
    const std::vector<Pixel> firstShown = server.surface().commits[0].pixels;
    paint(surface, ++frame, {4, 3, 6, 5});
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    EXPECT_EQ(server.surface().commits.size(), 3u) << "no free buffer, yet a frame went out";
    // The held-back frame must not be drawn ahead into a buffer that is still on loan.
    EXPECT_EQ(Compositor::pixelsOf(server.surface().commits[0].buffer), firstShown);

    server.release(server.surface().commits[0].buffer);
    client.pump();
    ASSERT_EQ(server.surface().commits.size(), 4u);
    const Commit& commit = server.surface().commits.back();
    EXPECT_EQ(commit.buffer, server.surface().commits[0].buffer);
    // This buffer last showed frame 1, so it has to catch up on frames 2 and 3 besides getting the
    // change of frame 4.
    EXPECT_EQ(commit.pixels, expected(surface, 1, std::nullopt))
        << "the reused buffer lacks what the frames it missed changed";
}

// `scale` is what the presenter is asked for, `bufferScale` what the surface can be told. They
// differ at version 2, where a scale of 2 still gives an 8-pixel-wide buffer.
struct VersionCase {
    int version;
    int scale;
    bool bufferDamage;
    int bufferScale;  // set on the surface
};

class PresenterVersions : public ::testing::TestWithParam<VersionCase> {};

// damage_buffer came with version 4 and set_buffer_scale with 3; before them the surface takes
// surface-local damage and device pixels 1:1.
TEST_P(PresenterVersions, DamageAndScaleAsTheSurfaceVersionAllows) {
    const VersionCase& c = GetParam();
    Compositor server(c.version);
    Client client(server);
    Surface surface;
    surface.resize(8, 6);
    paint(surface, 0, {0, 0, 8, 6});
    client.presenter().setScale(c.scale);
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    server.answerFrames();
    // The first frame is whole in any case. Once it is answered and its buffer released, the
    // second one shows how a small change is reported.
    server.release(server.surface().commits.back().buffer);
    client.pump();
    paint(surface, 1, {2, 3, 5, 4});
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    ASSERT_EQ(server.surface().commits.size(), 2u);
    const Commit& commit = server.surface().commits.back();
    EXPECT_EQ(commit.width, 8 * c.bufferScale);
    EXPECT_EQ(commit.scale, c.bufferScale);
    if (c.bufferDamage) {
        EXPECT_TRUE(commit.damage.empty());
        ASSERT_EQ(commit.bufferDamage.size(), 1u);
        // Damage in buffer pixels grows with the scale: {2, 3, 5, 4} at scale 2 is {4, 6, 10, 8}.
        EXPECT_EQ(commit.bufferDamage[0], scaled({2, 3, 5, 4}, c.scale));
    } else {
        EXPECT_TRUE(commit.bufferDamage.empty());
        ASSERT_EQ(commit.damage.size(), 1u);
        // Surface-local damage is the same at every scale, also at version 3 with scale 2, where
        // the buffer is 16 pixels wide.
        EXPECT_EQ(commit.damage[0], (PixelRect{2, 3, 5, 4}));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, PresenterVersions,
                         ::testing::Values(VersionCase{2, 2, false, 1},
                                           VersionCase{3, 1, false, 1},
                                           VersionCase{3, 2, false, 2},
                                           VersionCase{4, 1, true, 1},
                                           VersionCase{4, 2, true, 2}));

// Another design: every buffer, also the ones shown before, loses the pixels of the old outline
// where the new one has holes.
TEST(WaylandPresenter, ANewOutlineLeavesNothingInItsHoles) {
    Compositor server(4);
    Client client(server);
    Surface surface;
    surface.resize(8, 6);
    paint(surface, 0, {0, 0, 8, 6});
    client.presenter().setOutline(RectRegion::fromRect({0, 0, 8, 6}));
    // Nothing is released in this loop, so the three frames need three different buffers, and each
    // is left with pixels where the next outline has holes.
    for (int i = 0; i < 3; ++i) {  // each buffer shows the full outline once
        paint(surface, static_cast<std::uint32_t>(i + 1), {i, 0, i + 1, 1});
        client.presenter().present(surface, surface.takeDirty());
        client.pump();
        server.answerFrames();
        client.pump();
    }
    ASSERT_EQ(server.surface().commits.size(), 3u);
    for (const Commit& commit : server.surface().commits) {
        server.release(commit.buffer);
    }
    client.pump();
    const PixelRect panes[] = {{1, 1, 3, 5}, {5, 1, 7, 5}};
    const RectRegion outline = RectRegion::fromRects(panes);
    client.presenter().setOutline(outline);
    for (int i = 0; i < 3; ++i) {
        // The change lies inside the first pane, so redrawing it alone would leave the old pixels
        // in the holes. They have to go because the outline changed.
        paint(surface, static_cast<std::uint32_t>(i + 4), {2, 2, 3, 3});
        client.presenter().present(surface, surface.takeDirty());
        client.pump();
        const Commit& commit = server.surface().commits.back();
        EXPECT_EQ(commit.pixels, expected(surface, 1, outline)) << "frame " << i;
        server.release(commit.buffer);
        server.answerFrames();
        client.pump();
    }
    // Three frames before the new outline and three after. The loop looks only at the last commit,
    // which could be an old one; this count shows that each present did send a frame.
    EXPECT_EQ(server.surface().commits.size(), 6u);
}

// A resize comes with a present, or between a held-back frame and the answer that sends it.
class PresenterResize : public ::testing::TestWithParam<bool> {};

TEST_P(PresenterResize, AResizedSurfaceGoesOutWholeInBuffersOfItsSize) {
    const bool heldBack = GetParam();
    Compositor server(4);
    Client client(server);
    Surface surface;
    surface.resize(6, 5);
    paint(surface, 0, {0, 0, 6, 5});
    client.presenter().present(surface, surface.takeDirty());
    client.pump();
    if (heldBack) {
        paint(surface, 1, {1, 1, 2, 2});
        client.presenter().present(surface, surface.takeDirty());
        client.pump();
        ASSERT_EQ(server.surface().commits.size(), 1u);
        surface.resize(10, 4);  // larger than the buffers, which the answer finds
        paint(surface, 1, {0, 0, 10, 4});
        // Throws the dirty rectangle away, so the presenter hears nothing of the resize and has to
        // notice the new size from the Surface itself.
        surface.takeDirty();
        server.answerFrames();
        client.pump();
    } else {
        server.answerFrames();
        client.pump();
        surface.resize(10, 4);
        paint(surface, 1, {0, 0, 10, 4});
        surface.takeDirty();
        client.presenter().present(surface, {3, 1, 4, 2});  // less than the resize changed
        client.pump();
    }
    ASSERT_EQ(server.surface().commits.size(), 2u);
    const Commit& commit = server.surface().commits.back();
    EXPECT_EQ(commit.width, 10);
    EXPECT_EQ(commit.height, 4);
    EXPECT_EQ(commit.pixels, expected(surface, 1, std::nullopt));
    ASSERT_EQ(commit.bufferDamage.size(), 1u);
    // The whole new surface is damaged, though the present named only {3, 1, 4, 2} or, in the
    // held-back case, {1, 1, 2, 2} of the old size.
    EXPECT_EQ(commit.bufferDamage[0], (PixelRect{0, 0, 10, 4}));
}

INSTANTIATE_TEST_SUITE_P(WithAPresentOrBeforeTheAnswer, PresenterResize, ::testing::Bool());

}  // namespace
}  // namespace velmora::platform::qt::wayland
