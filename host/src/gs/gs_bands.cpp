// Drawing in horizontal bands on worker threads. Primitives the fast path
// takes are queued with copies of their drawing state until the CPU could
// look at GS memory; then every band draws the whole queue, each only its own
// rows. A batch holds only primitives whose bands cannot meet in memory: one
// frame and one Z buffer, no row reaching past the buffer width, and no
// texture on a page the batch writes. So each memory word is read and
// written by one band, in primitive order, and the result is that of one
// thread bit for bit.
#include <emmintrin.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "gs_draw.h"

namespace host::gsi {

namespace {

// A set of memory pages.
struct PageSet {
    u32 bits[kGsPages / 32] = {};
    void add(PageRange r) {
        u32 n = r.count < kGsPages ? r.count : kGsPages;
        for (u32 i = 0; i < n; i++) {
            u32 p = (r.first + i) % kGsPages;
            bits[p / 32] |= 1u << (p % 32);
        }
    }
    bool meets(const PageSet& o) const {
        for (u32 i = 0; i < kGsPages / 32; i++)
            if (bits[i] & o.bits[i]) return true;
        return false;
    }
};

struct Item {
    Prim p;
    Vertex v[3];
};

struct Batch {
    std::deque<DrawState> states;  // stable addresses for the items
    std::vector<Item> items;
    // What every item shares, and the pages they write and texture from.
    u32 fbp = 0, fbw = 0, fbits = 0, zbp = 0, zbits = 0;
    const u16* ftab = nullptr;
    const u16* ztab = nullptr;
    bool usesZ = false;
    PageSet writes, reads;
    // The drawing state the last copy was made of.
    const DrawState* copiedFrom = nullptr;
    u32 copiedGeneration = 0;
    const u32* copiedDecoded = nullptr;
};

// A thread waiting for the other side spins this long before it sleeps: a
// field hands the bands a batch every few hundred microseconds, and waking a
// sleeping thread can cost nearly that (measured on a virtual machine: the
// demo field took a quarter longer with a 100 us spin than with 1 ms).
constexpr auto kSpin = std::chrono::microseconds(1000);

// Spins until `ready` or kSpin has passed; returns `ready`.
template <class Ready>
bool spinUntil(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 32; i++) {
            if (ready()) return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

// The worker threads: each draws band k of every batch it is handed.
class Pool {
public:
    explicit Pool(u32 threads) : mBands(threads) {
        for (u32 k = 1; k < threads; k++) mWorkers.emplace_back([this, k] { work(k); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mWorkers) t.join();
    }
    u32 bands() const { return mBands; }
    // Draws `items` in every band, this thread taking band 0; returns when all are done.
    void run(const std::vector<Item>& items) {
        mItems = &items;
        mPending.store(mBands - 1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRound.fetch_add(1, std::memory_order_release);
        }
        mWake.notify_all();
        drawBand(items, 0);
        if (!spinUntil([this] { return mPending.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock<std::mutex> lock(mMutex);
            mDone.wait(lock, [this] { return mPending.load(std::memory_order_acquire) == 0; });
        }
        mItems = nullptr;
    }

private:
    void drawBand(const std::vector<Item>& items, u32 band) const {
        for (const Item& it : items) {
            Prim p = it.p;
            p.bands = mBands;
            p.band = band;
            fastDrawPrepared(p, it.v);
        }
    }
    void work(u32 band) {
        u64 seen = 0;
        for (;;) {
            if (!spinUntil([&] { return mRound.load(std::memory_order_acquire) != seen; })) {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [&] { return mStop || mRound.load(std::memory_order_acquire) != seen; });
                if (mStop) return;
            }
            seen = mRound.load(std::memory_order_acquire);
            drawBand(*mItems, band);
            if (mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // The drawing thread may be asleep: wake it under the lock it checks under.
                std::lock_guard<std::mutex> lock(mMutex);
                mDone.notify_one();
            }
        }
    }

    u32 mBands;
    std::vector<std::thread> mWorkers;
    std::mutex mMutex;
    std::condition_variable mWake, mDone;
    // Set before the round moves on, read after a thread sees it move.
    const std::vector<Item>* mItems = nullptr;
    std::atomic<u32> mPending{0};
    std::atomic<u64> mRound{0};
    bool mStop = false;
};

struct Bands {
    std::unique_ptr<Pool> pool;
    Batch batch;
};

Bands& B() {
    static Bands b;
    return b;
}

// The pages a primitive of `d` may read as texture (every level it may use).
PageSet texturePages(const TexState& t) {
    PageSet s;
    u32 levels = t.mxl + 1;
    for (u32 n = 0; n < levels && n < 7; n++) {
        const TexLevel& l = t.level[n];
        // Region modes can reach any coordinate below 1024.
        u32 x1 = t.wms >= 2 ? 1023 : static_cast<u32>(l.w - 1), y1 = t.wmt >= 2 ? 1023 : static_cast<u32>(l.h - 1);
        s.add(pagesOf(t.psm, l.tbp, l.tbw, x1, 0, y1));
    }
    return s;
}

// Whether bands drawing `d` can never touch the same word: rows of one band
// map to words no other band's rows map to.
bool bandSafe(const DrawState& d, const PageSet& writes, const PageSet& reads) {
    if (!d.fbw || d.scx1 >= static_cast<s32>(64 * d.fbw) || d.scy1 >= 2048) return false;
    if (d.framePages.count >= kGsPages || d.zPages.count >= kGsPages) return false;
    if (overlaps(d.framePages, d.zPages)) return false;
    return !writes.meets(reads);
}

}  // namespace

bool gDrawsQueued = false;

void drawQueued() {
    Bands& b = B();
    gDrawsQueued = false;
    if (b.batch.items.empty()) return;
    Batch& q = b.batch;
    b.pool->run(q.items);
    q.items.clear();
    q.states.clear();
    q.writes = PageSet{};
    q.reads = PageSet{};
    q.copiedFrom = nullptr;
}

bool bandsOn() { return B().pool != nullptr; }

bool queueDraw(const DrawState& d, const Vertex* v) {
    Bands& b = B();
    Batch& q = b.batch;
    PageSet writes, reads;
    writes.add(d.framePages);
    if (d.zPages.count) writes.add(d.zPages);
    if (d.tme) reads = texturePages(d.tex);
    bool usesZ = d.zPages.count != 0;
    if (!bandSafe(d, writes, reads)) {
        finishDraws();
        fastDraw(d, v);
        return true;
    }
    if (!q.items.empty()) {
        bool same = q.fbp == d.fbp && q.fbw == d.fbw && q.fbits == d.fbits && q.ftab == d.ftab &&
                    (!usesZ || !q.usesZ || (q.zbp == d.zbp && q.zbits == d.zbits && q.ztab == d.ztab));
        if (!same || q.writes.meets(reads) || q.reads.meets(writes)) finishDraws();
    }
    if (q.items.empty()) {
        q.fbp = d.fbp;
        q.fbw = d.fbw;
        q.fbits = d.fbits;
        q.ftab = d.ftab;
        q.usesZ = false;
    }
    if (usesZ && !q.usesZ) {
        q.usesZ = true;
        q.zbp = d.zbp;
        q.zbits = d.zbits;
        q.ztab = d.ztab;
    }
    for (u32 i = 0; i < kGsPages / 32; i++) {
        q.writes.bits[i] |= writes.bits[i];
        q.reads.bits[i] |= reads.bits[i];
    }
    // Preparing may decode the texture: memory it reads no queued primitive writes.
    Prim p = fastPrepare(d, v);
    u32 generation = drawStateGeneration();
    if (q.states.empty() || q.copiedFrom != &d || q.copiedGeneration != generation || q.copiedDecoded != d.tex.decoded) {
        q.states.push_back(d);
        q.copiedFrom = &d;
        q.copiedGeneration = generation;
        q.copiedDecoded = d.tex.decoded;
    }
    p.d = &q.states.back();
    Item it;
    it.p = p;
    u32 n = (d.prim & 7) == 6 ? 2 : 3;
    for (u32 i = 0; i < n; i++) it.v[i] = v[i];
    q.items.push_back(it);
    gDrawsQueued = true;
    // A long stream with no point where memory is looked at still draws now and then.
    if (q.items.size() >= 4096) drawQueued();
    return true;
}

void setDrawBands(u32 bands) {
    Bands& b = B();
    finishDraws();
    u32 now = b.pool ? b.pool->bands() : 1;
    if (bands == now) return;
    b.pool.reset();
    if (bands > 1) b.pool = std::make_unique<Pool>(bands);
}

}  // namespace host::gsi

namespace host {
void gsSetThreads(u32 threads) { gsi::setDrawBands(threads < 1 ? 1 : (threads > 16 ? 16 : threads)); }
void gsSetThreadsAuto(u32 most) { gsSetThreads(most); }
}  // namespace host
