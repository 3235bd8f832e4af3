#include "engine/WindowPreview.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

/// The pixels of shared pictures: a System V segment, attached here until the last picture
/// made on it goes.
struct SharedPixels {
    int shmId = -1;
    uchar *pixels = nullptr;
    std::size_t bytes = 0;
    ~SharedPixels();
};

/// Shared pictures by the address of their pixels, so that a draw knows one when it sees it.
struct SharedRegistry {
    std::mutex mutex;
    std::map<const uchar *, std::weak_ptr<SharedPixels>> byAddress;
};

SharedRegistry &sharedRegistry()
{
    // Never destroyed: pictures may still go during the program's exit.
    static auto *registry = new SharedRegistry;
    return *registry;
}

SharedPixels::~SharedPixels()
{
    // Taken out of the registry before the address can be handed out again.
    {
        std::lock_guard lock(sharedRegistry().mutex);
        sharedRegistry().byAddress.erase(pixels);
    }
    shmdt(pixels);
}

std::shared_ptr<SharedPixels> sharedPixelsAt(const uchar *address)
{
    SharedRegistry &registry = sharedRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.byAddress.find(address);
    return found == registry.byAddress.end() ? nullptr : found->second.lock();
}

} // namespace

struct WindowPreview::Connection {
    xcb_connection_t *conn = nullptr;
    uint8_t completionEvent = 0; // the MIT-SHM extension's completion event type
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    // The shared segment frames are copied into, at the size of the last frame drawn.
    xcb_shm_seg_t seg = 0;
    int shmId = -1;
    uchar *pixels = nullptr;
    QSize segSize;
    // Puts whose completion the server has not reported yet: the segment is being read.
    int pendingPuts = 0;
    // Shared pictures' segments as this connection has them attached; 0 where the server
    // would not attach one, which is then copied as any other frame.
    struct Attached {
        std::weak_ptr<SharedPixels> pixels;
        const SharedPixels *identity;
        xcb_shm_seg_t seg;
    };
    std::vector<Attached> attached;

    ~Connection()
    {
        if (conn)
            xcb_disconnect(conn);
    }
};

namespace {

struct FreeReply {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

const xcb_visualtype_t *findVisual(const xcb_setup_t *setup, xcb_visualid_t id, uint8_t *depth)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id) {
                    *depth = depths.data->depth;
                    return visuals.data;
                }
            }
        }
    }
    return nullptr;
}

int bitsPerPixel(const xcb_setup_t *setup, uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

} // namespace

WindowPreview::WindowPreview() = default;

WindowPreview::~WindowPreview()
{
    std::lock_guard lock(m_mutex);
    releaseSegment();
    m_x.reset();
}

bool WindowPreview::drawing() const
{
    std::lock_guard lock(m_mutex);
    return m_x && m_window != 0;
}

bool WindowPreview::fail(const QString &why)
{
    if (m_failure.isEmpty())
        qWarning("preview drawn through Qt from now on: %s", qPrintable(why));
    m_failure = why;
    releaseSegment();
    // The server frees the window's GC and detaches any segment with the connection.
    m_x.reset();
    return false;
}

bool WindowPreview::setWindow(quintptr window)
{
    std::lock_guard lock(m_mutex);
    releaseSegment();
    m_x.reset();
    m_window = 0;
    m_windowSize = QSize();
    m_failure.clear();
    if (window == 0)
        return true;

    m_x = std::make_unique<Connection>();
    m_x->conn = xcb_connect(nullptr, nullptr);
    xcb_connection_t *c = m_x->conn;
    if (xcb_connection_has_error(c))
        return fail(QStringLiteral("X サーバーにつながりません"));
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(c, &xcb_shm_id);
    Reply<xcb_shm_query_version_reply_t> version(
        shm && shm->present ? xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)
                            : nullptr);
    if (!version)
        return fail(QStringLiteral("X サーバーに MIT-SHM がありません"));
    m_x->completionEvent = shm->first_event + XCB_SHM_COMPLETION;

    const auto id = static_cast<xcb_window_t>(window);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!attributes || !geometry)
        return fail(QStringLiteral("プレビューのウィンドウ %1 がありません").arg(window));

    const xcb_setup_t *setup = xcb_get_setup(c);
    uint8_t depth = 0;
    const xcb_visualtype_t *visual = findVisual(setup, attributes->visual, &depth);
    // QImage's RGB32 is BGRX in memory on this machine: the window must take it as it is.
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff || (depth != 24 && depth != 32) ||
        bitsPerPixel(setup, depth) != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return fail(QStringLiteral("プレビューのウィンドウの色の形式が合いません"));
    m_x->depth = depth;

    // Resizes and the window's end reach this connection too, so every draw knows its size
    // without asking the server.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_void_cookie_t select =
        xcb_change_window_attributes_checked(c, id, XCB_CW_EVENT_MASK, &events);
    m_x->gc = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    xcb_void_cookie_t gc =
        xcb_create_gc_checked(c, m_x->gc, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    Reply<xcb_generic_error_t> selectError(xcb_request_check(c, select));
    Reply<xcb_generic_error_t> gcError(xcb_request_check(c, gc));
    if (selectError || gcError)
        return fail(QStringLiteral("プレビューのウィンドウ %1 に描けません").arg(window));

    m_window = window;
    m_windowSize = QSize(geometry->width, geometry->height);
    // The shared segment for frames of the window's size, now: the first frame, which often
    // comes while the window is still being painted around it, then goes out without waiting
    // for the server to attach it.
    return ensureSegment(m_windowSize);
}

bool WindowPreview::pumpEvents(bool waitForCompletion)
{
    xcb_connection_t *c = m_x->conn;
    // The socket is read once for what has come; the events after the first are taken from
    // what that read brought in. Asking the socket again for each would be one more system
    // call a frame that finds nothing.
    bool read = false;
    for (;;) {
        const bool wait = waitForCompletion && m_x->pendingPuts > 0;
        Reply<xcb_generic_event_t> event(wait   ? xcb_wait_for_event(c)
                                         : read ? xcb_poll_for_queued_event(c)
                                                : xcb_poll_for_event(c));
        read = true;
        if (!event) {
            if (xcb_connection_has_error(c))
                return fail(QStringLiteral("X サーバーとの接続が切れました"));
            return true;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == 0) {
            const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event.get());
            return fail(QStringLiteral("X サーバーが描画を断りました（エラー %1、要求 %2）")
                            .arg(error->error_code)
                            .arg(error->major_code));
        }
        if (type == m_x->completionEvent) {
            if (m_x->pendingPuts > 0)
                --m_x->pendingPuts;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto *configure =
                reinterpret_cast<const xcb_configure_notify_event_t *>(event.get());
            if (configure->window == m_window)
                m_windowSize = QSize(configure->width, configure->height);
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto *destroy = reinterpret_cast<const xcb_destroy_notify_event_t *>(event.get());
            if (destroy->window == m_window)
                return fail(QStringLiteral("プレビューのウィンドウがなくなりました"));
        }
    }
}

void WindowPreview::releaseSegment()
{
    if (!m_x || !m_x->pixels)
        return;
    if (m_x->conn && !xcb_connection_has_error(m_x->conn)) {
        xcb_shm_detach(m_x->conn, m_x->seg);
        xcb_flush(m_x->conn);
    }
    shmdt(m_x->pixels);
    m_x->pixels = nullptr;
    m_x->seg = 0;
    m_x->segSize = QSize();
}

bool WindowPreview::ensureSegment(QSize size)
{
    if (m_x->pixels && m_x->segSize == size)
        return true;
    releaseSegment();
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return fail(QStringLiteral("共有メモリを確保できません"));
    void *pixels = shmat(id, nullptr, 0);
    if (pixels == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return fail(QStringLiteral("共有メモリを確保できません"));
    }
    xcb_connection_t *c = m_x->conn;
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 1)));
    // Once both sides have it attached, the segment goes away with the last of them.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(pixels);
        return fail(QStringLiteral("X サーバーが共有メモリを使えません"));
    }
    m_x->seg = seg;
    m_x->shmId = id;
    m_x->pixels = static_cast<uchar *>(pixels);
    m_x->segSize = size;
    return true;
}

QImage WindowPreview::sharedPicture(QSize size)
{
    if (size.isEmpty() || size.width() > 0x7fff || size.height() > 0x7fff)
        return {};
    const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return {};
    void *at = shmat(id, nullptr, 0);
    // Marked for removal at once: the segment goes with the last one to have it attached, this
    // program or the X server, even after a crash. Linux still lets the server attach it.
    shmctl(id, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void *>(-1))
        return {};
    auto pixels = std::make_shared<SharedPixels>();
    pixels->shmId = id;
    pixels->pixels = static_cast<uchar *>(at);
    pixels->bytes = bytes;
    {
        std::lock_guard lock(sharedRegistry().mutex);
        sharedRegistry().byAddress[pixels->pixels] = pixels;
    }
    auto *hold = new std::shared_ptr<SharedPixels>(pixels);
    QImage picture(
        pixels->pixels, size.width(), size.height(), qsizetype(size.width()) * 4,
        QImage::Format_RGB32,
        [](void *info) { delete static_cast<std::shared_ptr<SharedPixels> *>(info); }, hold);
    if (picture.isNull())
        delete hold;
    return picture;
}

bool WindowPreview::putShared(const QImage &frame, bool *done)
{
    *done = false;
    const qsizetype row = qsizetype(frame.width()) * 4;
    if (frame.bytesPerLine() != row)
        return true;
    const std::shared_ptr<SharedPixels> pixels = sharedPixelsAt(frame.constBits());
    if (!pixels || pixels->bytes < std::size_t(row) * std::size_t(frame.height()))
        return true;
    xcb_connection_t *c = m_x->conn;
    auto &attached = m_x->attached;
    // The segments of pictures gone since are let go on the server's side too.
    for (auto it = attached.begin(); it != attached.end();) {
        if (!it->pixels.expired()) {
            ++it;
            continue;
        }
        if (it->seg != 0)
            xcb_shm_detach(c, it->seg);
        it = attached.erase(it);
    }
    auto entry = std::find_if(attached.begin(), attached.end(), [&](const Connection::Attached &a) {
        return a.identity == pixels.get();
    });
    if (entry == attached.end()) {
        xcb_shm_seg_t seg = xcb_generate_id(c);
        Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(pixels->shmId), 1)));
        if (error)
            seg = 0;
        attached.push_back({pixels, pixels.get(), seg});
        entry = attached.end() - 1;
    }
    if (entry->seg == 0)
        return true;
    // The server may still be reading the picture before. This one is not it: the decoder
    // writes only a picture nobody else holds, and the one drawn last is held until the next.
    if (m_x->pendingPuts > 0 && !pumpEvents(true))
        return false;
    if (!putSegment(entry->seg, frame.size()))
        return false;
    *done = true;
    return true;
}

bool WindowPreview::putSegment(quint32 seg, QSize size)
{
    const auto width = uint16_t(size.width());
    const auto height = uint16_t(size.height());
    xcb_shm_put_image(m_x->conn, static_cast<xcb_window_t>(m_window), m_x->gc, width, height, 0, 0,
                      width, height, 0, 0, m_x->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, seg, 0);
    ++m_x->pendingPuts;
    if (xcb_flush(m_x->conn) <= 0)
        return fail(QStringLiteral("X サーバーとの接続が切れました"));
    return true;
}

bool WindowPreview::draw(const QImage &frame)
{
    std::lock_guard lock(m_mutex);
    return drawLocked(frame);
}

bool WindowPreview::drawAndWait(const QImage &frame)
{
    std::lock_guard lock(m_mutex);
    return drawLocked(frame) && pumpEvents(true);
}

bool WindowPreview::drawLocked(const QImage &frame)
{
    if (!m_x || m_window == 0 || frame.isNull())
        return false;
    if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32 &&
        frame.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Notes resizes, completions and faults that came since the last frame.
    if (!pumpEvents(false))
        return false;
    if (frame.size() != m_windowSize)
        return false;
    // A shared picture goes from where it is; any other is copied into the segment.
    bool put = false;
    if (!putShared(frame, &put))
        return false;
    if (put)
        return true;
    // The server may still be reading the last frame out of the segment.
    if ((m_x->pendingPuts > 0 && !pumpEvents(true)) || !ensureSegment(frame.size()))
        return false;

    const int width = frame.width();
    const int height = frame.height();
    const qsizetype row = qsizetype(width) * 4;
    if (frame.bytesPerLine() == row) {
        std::memcpy(m_x->pixels, frame.constBits(), size_t(row) * size_t(height));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(m_x->pixels + y * row, frame.constScanLine(y), size_t(row));
    }
    return putSegment(m_x->seg, frame.size());
}
