// The clipboard as the X11 CLIPBOARD selection (ICCCM), and the PRIMARY
// selection (what is selected, pasted with the middle button) the same way.
// A thread of its own, on a connection of its own, owns the selections with
// an unmapped InputOnly window: other programs can paste what we copied while
// the interpreter waits for a child, sleeps, reads a line or computes. Reads
// and writes are handed to that thread; the data it serves is bytes in C++
// memory, never the collector's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/display.hpp"
#include "platform/window.hpp"
#include "services/clipboard.hpp"

namespace zun::win {
::Display* x11_connection(Display* display);
}  // namespace zun::win

namespace zun::clipboard {

namespace {

// Both the largest value sent in one piece and the step of an INCR transfer; the constructor
// lowers it when the server's request limit is smaller.
constexpr size_t CHUNK = 256 * 1024;
// REPLY_MS bounds one wait for an event, not a whole read, so a long INCR read goes on as long as
// its chunks keep coming. SILENT_MS is how long a requestor may leave a chunk untaken.
constexpr uint64_t REPLY_MS = 2000, SILENT_MS = 5000, SAVE_MS = 1000;

// The steady clock keeps deadlines right when the wall clock is set.
uint64_t now_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// XInternAtoms fills m_atoms by position, so this order and that of k_atom_names must stay the
// same; a new atom goes in both, before ATOM_COUNT.
enum AtomIndex {
    CLIPBOARD, PRIMARY, TARGETS, TIMESTAMP, MULTIPLE, INCR, ATOM_PAIR, UTF8_STRING, TEXT, MANAGER, SAVE_TARGETS,
    READ_PROPERTY, TIME_PROPERTY, ATOM_COUNT
};
const char* const k_atom_names[ATOM_COUNT] = {
    "CLIPBOARD", "PRIMARY", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "ATOM_PAIR", "UTF8_STRING", "TEXT",
    "CLIPBOARD_MANAGER", "SAVE_TARGETS", "ZUN_CLIPBOARD", "ZUN_TIMESTAMP"};

// The selections served, as indexes of their state.
enum Selection { CLIPBOARD_SELECTION, PRIMARY_SELECTION, SELECTIONS };

struct Property {
    Atom type = None;
    // Stays 0 when the property does not exist, and then no bytes are appended.
    int format = 0;
    std::string bytes;  // format 32: longs, as Xlib hands them out
};

// Both sides of the selection protocol on one connection. As owner it answers requests from
// m_owned and feeds large values to requestors chunk by chunk through m_transfers; as reader it
// asks the owner and waits. The waits in wait_for keep serving requests, so reading a selection we
// own ourselves works too: the request comes back to our window and is answered inside the wait.
// It has no lock, so one thread must make the calls.
class X11Clipboard final : public Backend {
public:
    explicit X11Clipboard(::Display* d) : m_d(d) {
        XInternAtoms(d, const_cast<char**>(k_atom_names), ATOM_COUNT, False, m_atoms);
        XSetWindowAttributes a{};
        a.event_mask = PropertyChangeMask;
        m_window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask, &a);
        // The limit counts 4-byte units, and 1024 bytes are left for the request itself: 65535
        // units give 262140 - 1024 = 261116 bytes, a little under CHUNK.
        long most = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
        m_chunk = std::min<size_t>(CHUNK, size_t(most) * 4 - 1024);
    }
    ~X11Clipboard() override {
        for (const Transfer& t : m_transfers) stop_watching(t.requestor);
        XDestroyWindow(m_d, m_window);
        XFlush(m_d);
    }
    ::Display* connection() const { return m_d; }

    bool own(Offer offer) override { return own(CLIPBOARD_SELECTION, std::move(offer)); }
    Got targets(std::vector<std::string>* out) override { return targets(CLIPBOARD_SELECTION, out); }
    Got fetch(const std::string& target, std::string* out) override {
        return fetch(CLIPBOARD_SELECTION, target, out);
    }

    // Ownership is taken with a real server time, as answer and the SelectionClear case compare
    // event times with it; without one the offer is refused and the earlier data stays.
    bool own(Selection which, Offer offer) {
        Time time = server_time();
        if (time == CurrentTime) return false;
        Owned& o = m_owned[which];
        XSetSelectionOwner(m_d, selection_atom(which), m_window, time);
        // The server ignores a request with an outdated time without reporting an error, so the
        // owner is asked back before the old data is replaced.
        if (XGetSelectionOwner(m_d, selection_atom(which)) != m_window) return false;
        o.data.clear();
        for (Target& t : offer)
            o.data.push_back({XInternAtom(m_d, t.name.c_str(), False), t.bytes.shared()});
        o.owned = true;
        o.time = time;
        return true;
    }

    // Names are appended to out, which is not cleared first. With no owner the answer is
    // immediate, without a conversion.
    Got targets(Selection which, std::vector<std::string>* out) {
        if (XGetSelectionOwner(m_d, selection_atom(which)) == None) return Got::refused;
        Property p;
        Got got = transfer(which, m_atoms[TARGETS], &p);
        if (got != Got::data) return got;
        if (p.format != 32) return Got::refused;
        // Xlib hands out format 32 items as longs, whatever their size on the wire: with 8-byte
        // longs, 24 bytes are 3 atoms.
        std::vector<Atom> atoms(p.bytes.size() / sizeof(long));
        std::memcpy(atoms.data(), p.bytes.data(), atoms.size() * sizeof(long));
        // None names no atom, and one bad atom would make XGetAtomNames fail for the list.
        std::erase(atoms, Atom(None));
        std::vector<char*> names(atoms.size());
        if (!atoms.empty() && !XGetAtomNames(m_d, atoms.data(), int(atoms.size()), names.data())) return Got::failed;
        for (char* name : names) {
            out->push_back(name ? name : "");
            if (name) XFree(name);
        }
        return Got::data;
    }

    Got fetch(Selection which, const std::string& target, std::string* out) {
        Property p;
        // out is written only on success; a refused or failed read leaves the caller's string
        // alone.
        Got got = transfer(which, XInternAtom(m_d, target.c_str(), False), &p);
        if (got == Got::data) *out = std::move(p.bytes);
        return got;
    }

    // A selection event, or one about a requestor we serve: handled here.
    bool handle(XEvent& e) {
        drop_silent();
        switch (e.type) {
            case SelectionRequest:
                if (e.xselectionrequest.owner != m_window) return false;
                answer(e.xselectionrequest);
                return true;
            case SelectionClear: {
                if (e.xselectionclear.window != m_window) return false;
                Owned* o = owned_of(e.xselectionclear.selection);
                // A clear older than our latest claim belongs to an earlier ownership: lost at 100
                // and taken again at 200, a clear stamped 100 must not wipe the new data.
                if (o && e.xselectionclear.time >= o->time) {
                    o->owned = false;
                    o->data.clear();
                }
                return true;
            }
            case PropertyNotify:
                // A requestor deletes the property once it has read it, which is its request for
                // the next chunk.
                if (e.xproperty.state == PropertyDelete) continue_transfer(e.xproperty.window, e.xproperty.atom);
                return e.xany.window == m_window || watched(e.xany.window);
            case DestroyNotify: {
                Window gone = e.xdestroywindow.window;
                if (!watched(gone)) return false;
                // No stop_watching here: the window is gone, and so is its event mask.
                std::erase_if(m_transfers, [&](const Transfer& t) { return t.requestor == gone; });
                return true;
            }
            default:
                return e.xany.window == m_window;  // late replies to reads that gave up
        }
    }

    // Every event that came, handled.
    void serve_pending() {
        XEvent e;
        while (XPending(m_d)) {
            XNextEvent(m_d, &e);
            handle(e);
        }
        // Run again after the loop because handle is not reached when no event came, and silence
        // is just what has to be noticed.
        drop_silent();
        XFlush(m_d);
    }

    // At exit: pastes under way get their last chunks, so a paster is not
    // left waiting for a transfer that never ends; one that stops reading is
    // dropped once silent, and the whole wait is bounded.
    void finish_transfers() {
        const uint64_t deadline = now_ms() + SILENT_MS;
        while (!m_transfers.empty()) {
            serve_pending();
            const uint64_t now = now_ms();
            if (m_transfers.empty() || now >= deadline) return;
            pollfd fd{ConnectionNumber(m_d), POLLIN, 0};
            // At most 100 ms at a time, so that silent requestors are dropped and the deadline is
            // checked even when no event arrives.
            poll(&fd, 1, int(std::min<uint64_t>(deadline - now, 100)));
        }
    }

    // At exit: a clipboard manager keeps what we own (serving it for at most 1 s).
    void save_to_manager() {
        const Owned& o = m_owned[CLIPBOARD_SELECTION];
        // Only CLIPBOARD is handed over, and only while we still own it and a manager is running.
        if (!o.owned || o.data.empty() || XGetSelectionOwner(m_d, m_atoms[MANAGER]) == None) return;
        XConvertSelection(m_d, m_atoms[MANAGER], m_atoms[SAVE_TARGETS], None, m_window, o.time);
        XEvent e;
        // The manager fetches the targets from us during this wait, served through handle; its
        // SelectionNotify says it has finished.
        wait_for(
            [&](const XEvent& x) {
                return x.type == SelectionNotify && x.xselection.selection == m_atoms[MANAGER];
            },
            &e, SAVE_MS);
    }

private:
    struct Item {
        Atom target;
        // Shared with the transfers under way, so a new copy or a lost selection can clear the
        // data while a paste goes on reading the old bytes.
        std::shared_ptr<const std::string> bytes;
    };
    // A selection we own: when we took it, and its targets.
    struct Owned {
        bool owned = false;
        // Valid only while owned is true, except that a SelectionClear is still compared with it.
        Time time = CurrentTime;
        std::vector<Item> data;
    };
    Atom selection_atom(Selection which) const { return m_atoms[which == PRIMARY_SELECTION ? PRIMARY : CLIPBOARD]; }
    Owned* owned_of(Atom selection) {
        for (int i = 0; i < SELECTIONS; i++)
            if (selection == selection_atom(Selection(i))) return &m_owned[i];
        return nullptr;
    }

    // One INCR transfer, found by requestor and property together, as a MULTIPLE request can start
    // several on one window. sent is the offset of the next chunk, and last the time of the latest
    // write, from which silence is counted.
    struct Transfer {
        Window requestor;
        Atom property, type;
        std::shared_ptr<const std::string> bytes;
        size_t sent = 0;
        uint64_t last = 0;
    };

    bool watched(Window w) const {
        return std::any_of(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) { return t.requestor == w; });
    }
    void stop_watching(Window requestor) {
        // Our own window keeps its mask, since server_time and incoming INCR reads need its
        // property events. A requestor with another transfer still listed keeps its mask as well.
        if (requestor != m_window && !watched(requestor)) XSelectInput(m_d, requestor, NoEventMask);
    }

    // The events of our window and of the requestors we serve; the others
    // stay queued for the layer, in order.
    static Bool ours(::Display*, XEvent* e, XPointer self) {
        // Xlib runs this predicate with the display locked, so it must not call Xlib; it only
        // compares fields and looks through m_transfers.
        auto* c = reinterpret_cast<X11Clipboard*>(self);
        return e->xany.window == c->m_window || (e->type == SelectionRequest && e->xselectionrequest.owner == c->m_window) ||
               ((e->type == PropertyNotify || e->type == DestroyNotify) && c->watched(e->xany.window));
    }

    // Serves selection traffic until an event matches or the time passes.
    template <typename Match>
    bool wait_for(Match match, XEvent* out, uint64_t timeout) {
        const uint64_t deadline = now_ms() + timeout;
        for (;;) {
            // An event that does not match is served at once, not skipped: the reply awaited may
            // depend on it, as when we read our own selection. Events after the match stay queued
            // for the next wait or serve_pending.
            while (XCheckIfEvent(m_d, out, ours, reinterpret_cast<XPointer>(this))) {
                if (match(*out)) return true;
                handle(*out);
            }
            const uint64_t now = now_ms();
            if (now >= deadline) return false;
            // Requests written by the handlers must leave before the sleep, or the other side
            // would wait for us while we wait for it.
            XFlush(m_d);
            pollfd fd{ConnectionNumber(m_d), POLLIN, 0};
            // Other traffic can end the poll early, so the loop goes back to the deadline with the
            // time that is left.
            poll(&fd, 1, int(deadline - now));
        }
    }

    // A timestamp from the server: the time of a zero-length append.
    Time server_time() {
        // Appending nothing still makes the server send a PropertyNotify, and that event carries
        // its time. CurrentTime stands for failure.
        XChangeProperty(m_d, m_window, m_atoms[TIME_PROPERTY], XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent e;
        bool got = wait_for(
            [&](const XEvent& x) {
                return x.type == PropertyNotify && x.xproperty.window == m_window &&
                       x.xproperty.atom == m_atoms[TIME_PROPERTY];
            },
            &e, REPLY_MS);
        return got ? e.xproperty.time : CurrentTime;
    }

    // The property's bytes appended to p's, then deleted.
    bool read_property(Atom property, Property* p) {
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 4-byte units, so 0x1FFFFFFF asks for just under 2 GiB, in effect the
        // whole value. Deleting it in the same request is also what tells an INCR owner to send
        // the next chunk.
        if (XGetWindowProperty(m_d, m_window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &p->type, &p->format,
                               &n, &after, &data) != Success)
            return false;
        // n counts items, not bytes: 3 items of format 16 are 6 bytes, while format 32 items each
        // take a long in memory.
        const size_t unit = p->format == 32 ? sizeof(long) : size_t(p->format / 8);
        if (data) p->bytes.append(reinterpret_cast<char*>(data), n * unit);
        if (data) XFree(data);
        return true;
    }

    // Asks the owner for a target: the reply, then INCR chunks, each within
    // the reply time.
    Got transfer(Selection which, Atom target, Property* p) {
        const Atom property = m_atoms[READ_PROPERTY], selection = selection_atom(which);
        // Clears what an earlier read that gave up may have left, so it cannot be mistaken for
        // this reply.
        XDeleteProperty(m_d, m_window, property);
        XConvertSelection(m_d, selection, target, property, m_window, CurrentTime);
        XEvent e;
        // Checking selection and target keeps out a late reply to an earlier read of something
        // else.
        if (!wait_for(
                [&](const XEvent& x) {
                    return x.type == SelectionNotify && x.xselection.requestor == m_window &&
                           x.xselection.selection == selection && x.xselection.target == target;
                },
                &e, REPLY_MS))
            return Got::failed;
        // A None property is the owner's way of saying it cannot give this target, as opposed to
        // no answer at all.
        if (e.xselection.property == None) return Got::refused;
        if (!read_property(e.xselection.property, p)) return Got::failed;
        // A value that fits in one property is complete here. For INCR, the read just made has
        // deleted the property, and that starts the chunks.
        if (p->type != m_atoms[INCR]) return Got::data;
        // the INCR property holds a lower bound of the size
        long size = 0;
        if (p->format == 32 && p->bytes.size() >= sizeof(long)) std::memcpy(&size, p->bytes.data(), sizeof(long));
        p->bytes.clear();
        // A claim of 2 GB reserves 64 MiB and a negative one nothing; the appends grow the string
        // beyond that if the data really comes.
        p->bytes.reserve(size_t(std::clamp<long>(size, 0, long(64) << 20)));  // a claim, not a promise
        for (;;) {
            if (!wait_for(
                    [&](const XEvent& x) {
                        // Only new values count: our own deletion of each chunk also raises a
                        // PropertyNotify on this window.
                        return x.type == PropertyNotify && x.xproperty.window == m_window &&
                               x.xproperty.atom == property && x.xproperty.state == PropertyNewValue;
                    },
                    &e, REPLY_MS))
                return Got::failed;
            const size_t before = p->bytes.size();
            if (!read_property(property, p)) return Got::failed;
            // A zero-length chunk marks the end. A timeout before it is a failure, so a cut-off
            // value is not returned as whole.
            if (p->bytes.size() == before) break;
        }
        return Got::data;
    }

    // Each request gets a SelectionNotify, refused or not, so that the requestor need not wait for
    // a timeout. n.property starts as None, which means refusal, and is set only once convert has
    // written the property.
    void answer(const XSelectionRequestEvent& r) {
        XSelectionEvent n{};
        n.type = SelectionNotify;
        n.display = m_d;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        const Atom property = r.property != None ? r.property : r.target;  // obsolete requestors
        const Owned* o = owned_of(r.selection);
        // A request from before we took the selection was meant for the former owner: one stamped
        // 90 is refused if we took it at 100.
        const bool current = o && (r.time == CurrentTime || r.time >= o->time);
        if (current && o->owned && convert(*o, r.requestor, r.target, property, true)) n.property = property;
        XSendEvent(m_d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
        XFlush(m_d);
    }

    // Format 32 data must be passed as an array of long, even where a long has 8 bytes; the count
    // is in items.
    void put32(Window w, Atom property, Atom type, const std::vector<long>& values) {
        XChangeProperty(m_d, w, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    }

    // Writes one target into the requestor's property and returns false if it cannot. True may
    // also mean that an INCR transfer has only begun. Protocol targets are tested before the
    // offered ones.
    bool convert(const Owned& o, Window requestor, Atom target, Atom property, bool multiple_allowed) {
        if (target == m_atoms[TARGETS]) {
            std::vector<long> list{long(m_atoms[TARGETS]), long(m_atoms[TIMESTAMP]), long(m_atoms[MULTIPLE])};
            for (const Item& i : o.data) list.push_back(long(i.target));
            put32(requestor, property, XA_ATOM, list);
            return true;
        }
        if (target == m_atoms[TIMESTAMP]) {
            put32(requestor, property, XA_INTEGER, {long(o.time)});
            return true;
        }
        // A pair inside a MULTIPLE cannot ask for MULTIPLE again, which keeps the recursion to one
        // level.
        if (target == m_atoms[MULTIPLE]) return multiple_allowed && convert_multiple(o, requestor, property);
        auto item = std::find_if(o.data.begin(), o.data.end(), [&](const Item& i) { return i.target == target; });
        if (item == o.data.end()) return false;
        // TEXT leaves the encoding to the owner, so the reply's type has to name the one used.
        const Atom type = target == m_atoms[TEXT] ? m_atoms[UTF8_STRING] : target;
        const std::string& bytes = *item->bytes;
        if (bytes.size() <= m_chunk) {
            XChangeProperty(m_d, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
            return true;
        }
        // The mask is set before the INCR property is written, otherwise a quick requestor could
        // delete it before we listen and the transfer would stall. Structure events report a
        // requestor that is destroyed midway.
        if (requestor != m_window) XSelectInput(m_d, requestor, PropertyChangeMask | StructureNotifyMask);
        put32(requestor, property, m_atoms[INCR], {long(bytes.size())});
        // No data goes out yet: sent is 0, and the first chunk follows when the requestor deletes
        // the INCR property.
        m_transfers.push_back({requestor, property, type, item->bytes, 0, now_ms()});
        return true;
    }

    // The requestor's ATOM_PAIR list: a refused pair gets None as its property.
    bool convert_multiple(const Owned& o, Window requestor, Atom property) {
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        Atom type;
        int format;
        if (XGetWindowProperty(m_d, requestor, property, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) != Success || format != 32) {
            if (data) XFree(data);
            return false;
        }
        // Copied as longs, with n rounded down to an even count, so a stray last atom is ignored:
        // 5 items make 2 pairs.
        std::vector<long> pairs(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + (n & ~1ul));
        XFree(data);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            if (!convert(o, requestor, Atom(pairs[i]), Atom(pairs[i + 1]), false)) pairs[i + 1] = None;
        put32(requestor, property, m_atoms[ATOM_PAIR], pairs);
        return true;
    }

    // The requestor took the last chunk: the next one, a zero-length one at the end.
    void continue_transfer(Window requestor, Atom property) {
        auto t = std::find_if(m_transfers.begin(), m_transfers.end(),
                              [&](const Transfer& x) { return x.requestor == requestor && x.property == property; });
        if (t == m_transfers.end()) return;
        // 600 KiB in chunks of 256 KiB goes out as 256, 256, 88 and then 0.
        const size_t n = std::min(m_chunk, t->bytes->size() - t->sent);
        XChangeProperty(m_d, requestor, property, t->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t->bytes->data() + t->sent), int(n));
        XFlush(m_d);
        t->sent += n;
        t->last = now_ms();
        // The empty chunk has just been written, and it ends the transfer. The entry is erased
        // first because stop_watching keeps the mask of a requestor that is still listed.
        if (n == 0) {
            m_transfers.erase(t);
            stop_watching(requestor);
        }
    }

    void drop_silent() {
        const uint64_t now = now_ms();
        // From the back, so that erasing an entry does not shift those still to be checked.
        for (size_t i = m_transfers.size(); i-- > 0;) {
            if (now - m_transfers[i].last < SILENT_MS) continue;
            Window requestor = m_transfers[i].requestor;
            m_transfers.erase(m_transfers.begin() + long(i));
            stop_watching(requestor);
        }
    }

    ::Display* m_d;
    Window m_window;
    Atom m_atoms[ATOM_COUNT];
    size_t m_chunk = CHUNK;
    Owned m_owned[SELECTIONS];
    std::vector<Transfer> m_transfers;
};

// The thread that owns the connection: it serves the selection between the
// jobs the interpreter's thread hands it, one at a time.
class Service final : public Backend {
public:
    static Service* start(const char* display_name) {
        ::Display* d = XOpenDisplay(display_name);
        if (!d) return nullptr;
        auto* s = new Service(d);
        // Non-blocking at both ends: the loop drains until the pipe is empty without hanging, and
        // a full pipe does not hold up the caller.
        if (pipe2(s->m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            delete s;  // its window goes before the connection
            XCloseDisplay(d);
            return nullptr;
        }
        // No signal for this thread: a Ctrl-C is the interpreter's.
        sigset_t all, old;
        sigfillset(&all);
        // A new thread inherits the mask of its creator, so signals are blocked before it starts,
        // which leaves no moment when it could take one, and the caller's mask is put back
        // afterwards.
        pthread_sigmask(SIG_BLOCK, &all, &old);
        s->m_thread = std::thread([s] { s->loop(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return s;
    }

    // stop() must come first once the thread has started: destroying a thread that is still
    // joinable ends the program.
    ~Service() override {
        for (int fd : m_wake)
            if (fd >= 0) close(fd);
    }

    const std::string& name() const { return m_name; }

    bool own(Offer offer) override { return own(CLIPBOARD_SELECTION, std::move(offer)); }
    Got targets(std::vector<std::string>* out) override { return targets(CLIPBOARD_SELECTION, out); }
    Got fetch(const std::string& target, std::string* out) override {
        return fetch(CLIPBOARD_SELECTION, target, out);
    }

    bool own(Selection which, Offer offer) {
        bool done = false;
        run([&] { done = m_clipboard->own(which, std::move(offer)); });
        return done;
    }
    Got targets(Selection which, std::vector<std::string>* out) {
        // The result when the job does not set another one. The lambda may capture locals by
        // reference because run returns only after it has finished.
        Got got = Got::failed;
        run([&] { got = m_clipboard->targets(which, out); });
        return got;
    }
    Got fetch(Selection which, const std::string& target, std::string* out) {
        Got got = Got::failed;
        run([&] { got = m_clipboard->fetch(which, target, out); });
        return got;
    }

    // The PRIMARY selection, through the same thread.
    Backend* primary() { return &m_primary; }

    // At exit: a clipboard manager keeps what we own; then the thread ends.
    void stop() {
        // Xlib's I/O error handler exits on the thread that met the error. Joining itself would
        // deadlock, and this thread may already hold m_mutex for a job, so the test comes before
        // the lock.
        if (m_thread.get_id() == std::this_thread::get_id()) return;  // an exit on an X I/O error
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        wake();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    explicit Service(::Display* d) : m_name(DisplayString(d)), m_display(d), m_primary(this) {
        m_clipboard = std::make_unique<X11Clipboard>(d);
    }

    // The same Backend interface for PRIMARY. It lives inside the service it points to, so it is
    // gone when the service is deleted.
    struct PrimaryView final : Backend {
        explicit PrimaryView(Service* s) : service(s) {}
        bool own(Offer offer) override { return service->own(PRIMARY_SELECTION, std::move(offer)); }
        Got targets(std::vector<std::string>* out) override { return service->targets(PRIMARY_SELECTION, out); }
        Got fetch(const std::string& target, std::string* out) override {
            return service->fetch(PRIMARY_SELECTION, target, out);
        }
        Service* service;
    };

    void wake() {
        const char byte = 1;
        (void)!write(m_wake[1], &byte, 1);
    }

    // Runs a job on the service thread and waits for it; its own time-outs
    // bound it.
    void run(const std::function<void()>& job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // There is room for one job, so calls must not overlap, and the loop must still be
        // running, as it is what resets the pointer. The pointer may refer to the caller's
        // temporary because of the wait below.
        m_job = &job;
        wake();
        m_done.wait(lock, [&] { return m_job == nullptr; });
    }

    void loop() {
        for (;;) {
            // Comes before the poll because a job may have left events in Xlib's own queue, where
            // poll on the socket cannot see them.
            m_clipboard->serve_pending();
            pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // The timeout brings the loop round to serve_pending even without traffic, so silent
            // transfers are dropped.
            poll(fds, 2, int(SILENT_MS));
            if (fds[1].revents) {
                char drained[64];
                // Drained before m_job is looked at: a job posted after that look leaves its byte
                // in the pipe, and the next poll returns at once.
                while (read(m_wake[0], drained, sizeof drained) > 0) {
                }
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            // The job runs with m_mutex held, so it must not call run or stop on this service from
            // another thread and wait for it.
            if (m_job) {
                (*m_job)();
                m_job = nullptr;
                m_done.notify_all();
            }
            // Tested after the job, so one handed over before the stop is still done and its
            // caller released.
            if (m_quit) break;
        }
        m_clipboard->finish_transfers();
        m_clipboard->save_to_manager();
        // The destructor still talks to the server, so it has to run before the connection is
        // closed.
        m_clipboard.reset();
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

    std::string m_name;
    ::Display* m_display;
    std::unique_ptr<X11Clipboard> m_clipboard;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_done;
    const std::function<void()>* m_job = nullptr;
    bool m_quit = false;
    PrimaryView m_primary;
};

// One service for the display the window layer shows; stopped at exit (never
// by a static destructor).
Service* g_service = nullptr;

void at_exit() {
    if (g_service) g_service->stop();
}

}  // namespace

Backend* x11_primary_backend() {
    // This call creates or replaces g_service as needed, so a result that is not null means
    // g_service is set.
    Backend* clipboard = x11_backend();
    return clipboard ? g_service->primary() : nullptr;
}

Backend* x11_backend() {
    ::Display* d = win::x11_connection(win::display());
    if (!d) return nullptr;
    const char* name = DisplayString(d);
    // Compared by name, as the service has its own connection to the same display. When the name
    // changes the old service is deleted, so callers should ask for the backend again and not keep
    // the pointer.
    if (!g_service || g_service->name() != name) {
        // Registered once, however many services follow; at_exit stops the one that is current
        // then.
        static bool registered = false;
        if (!registered) std::atexit(at_exit);
        registered = true;
        if (g_service) {  // another display: its clipboard goes
            g_service->stop();
            delete g_service;
        }
        // If the start fails this is null, so the caller gets no backend and the next call tries
        // again.
        g_service = Service::start(name);
    }
    return g_service;
}

}  // namespace zun::clipboard
