// Drawing in tiles on worker threads. Primitives the fast path takes are
// queued with copies of their drawing state until the CPU could look at GS
// memory; then, when the batch is worth sharing, its primitives are sorted
// into tiles of 16 rows (a stripe of the frame: its frame and Z rows stay in
// cache) and the threads draw tile after tile, each tile's primitives in
// their order, only that tile's rows. A batch holds only primitives whose
// tiles cannot meet in memory: one frame and one Z buffer, no row reaching
// past the buffer width, and no texture on a page the batch writes. So each
// memory word is read and written by one tile, in primitive order, and the
// result is that of one thread bit for bit.
//
// The drawing thread never waits for a worker that has not started: tiles
// are claimed one at a time by whichever thread comes first, the drawing
// thread too, so a worker the system keeps waiting (a busy machine) leaves
// the rest to the others and holds back at most the one small tile it has.
// Small batches are drawn by the drawing thread alone, and the GS measures
// how fast primitives go alone and shared, and shares them only while that
// is faster (but where a test asks for its threads to be used always).
#include <emmintrin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>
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
    // The 16-row stripes the primitive can touch.
    u32 stripe0 = 0, stripe1 = 0;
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
    // Pixels the items may cover (bounding boxes): the work to share.
    u64 work = 0;
    // The drawing state the last copy was made of.
    const DrawState* copiedFrom = nullptr;
    u32 copiedGeneration = 0;
    const u32* copiedDecoded = nullptr;
};

using Clock = std::chrono::steady_clock;

GsThreadStats gStats;

// A thread waiting for the other side spins this long before it sleeps: a
// field hands the bands a batch every few hundred microseconds, and waking a
// sleeping thread can cost about as much as a small batch. Kept short, so a
// waiting thread takes little from the others when the machine is busy.
constexpr auto kSpin = std::chrono::microseconds(100);

// Spins until `ready` or kSpin has passed; returns `ready`.
template <class Ready>
bool spinUntil(Ready ready) {
    const auto end = Clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 32; i++) {
            if (ready()) return true;
            _mm_pause();
        }
        if (Clock::now() >= end) return ready();
    }
}

// A batch sorted into tiles: the tiles' stripes and, for each, the items
// that reach it, in queue order; and the order the tiles are handed out in,
// the busiest first, so that the last ones claimed (which a thread kept
// waiting would hold back) are small.
struct Tiles {
    std::vector<u32> stripe;  // the stripe of each tile with items
    std::vector<u32> first;   // tile t's items are index[first[t] .. first[t + 1])
    std::vector<u32> index;
    std::vector<u32> order;
    std::vector<u32> count;   // scratch: items a stripe
    u32 stripes = 0;          // one past the last stripe
    void sort(const std::vector<Item>& items) {
        stripes = 0;
        for (const Item& it : items)
            if (it.stripe0 <= it.stripe1) stripes = std::max(stripes, it.stripe1 + 1);
        count.assign(stripes + 1, 0);
        for (const Item& it : items)
            for (u32 s = it.stripe0; s <= it.stripe1 && s < stripes; s++) count[s]++;
        stripe.clear();
        first.clear();
        u32 at = 0;
        for (u32 s = 0; s < stripes; s++) {
            if (!count[s]) continue;
            stripe.push_back(s);
            first.push_back(at);
            const u32 n = count[s];
            count[s] = at;  // where the stripe's next item goes
            at += n;
        }
        first.push_back(at);
        index.resize(at);
        for (u32 i = 0; i < items.size(); i++) {
            const Item& it = items[i];
            for (u32 s = it.stripe0; s <= it.stripe1 && s < stripes; s++) index[count[s]++] = i;
        }
        order.resize(stripe.size());
        for (u32 t = 0; t < order.size(); t++) order[t] = t;
        std::stable_sort(order.begin(), order.end(),
                         [&](u32 a, u32 b) { return first[a + 1] - first[a] > first[b + 1] - first[b]; });
    }
    u32 size() const { return static_cast<u32>(stripe.size()); }
};

// The worker threads. A round hands them a batch sorted into tiles; any
// thread claims the next tile not yet drawn, until none is left.
class Pool {
public:
    explicit Pool(u32 threads) : mThreads(threads) {
        for (u32 k = 1; k < threads; k++) mWorkers.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mWorkers) t.join();
    }
    u32 threads() const { return mThreads; }
    // Draws `items` whole on this thread.
    static void drawAll(const std::vector<Item>& items) {
        for (const Item& it : items) fastDrawPrepared(it.p, it.v);
    }
    // Draws `items` sorted into `tiles`, this thread taking tiles too;
    // returns when all are done.
    void run(const std::vector<Item>& items, const Tiles& tiles) {
        const u32 n = tiles.size();
        if (n == 0) return;
        mItems = &items;
        mTiles = &tiles;
        mDone.store(0, std::memory_order_relaxed);
        const u64 round = (mClaim.load(std::memory_order_relaxed) >> 32) + 1;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The round, its tile count and its first tile, in one word a
            // claim changes at once: a thread still looking at the last
            // round can claim nothing of this one.
            mClaim.store(round << 32 | u64{n} << 16, std::memory_order_release);
        }
        mWake.notify_all();
        mDrawnHere = 0;
        while (claimAndDraw(round)) {
            mDrawnHere++;
        }
        if (mDone.load(std::memory_order_acquire) != n) {
            // Tiles other threads still draw: the time this thread waits for them.
            const auto start = Clock::now();
            gStats.waits++;
            if (!spinUntil([&] { return mDone.load(std::memory_order_acquire) == n; })) {
                gStats.sleeps++;
                std::unique_lock<std::mutex> lock(mMutex);
                mDoneWait.wait(lock, [&] { return mDone.load(std::memory_order_acquire) == n; });
            }
            gStats.waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        gStats.tiles += n;
        gStats.tilesDrawnHere += mDrawnHere;
        mItems = nullptr;
        mTiles = nullptr;
    }

private:
    static void drawTile(const std::vector<Item>& items, const Tiles& tiles, u32 tile) {
        const u32 stripe = tiles.stripe[tile];
        for (u32 k = tiles.first[tile]; k < tiles.first[tile + 1]; k++) {
            const Item& it = items[tiles.index[k]];
            Prim p = it.p;
            // One stripe a band: stripe numbers below `bands` are their own band.
            p.bands = tiles.stripes;
            p.band = stripe;
            p.rowFirst = static_cast<s32>(stripe * 16);
            p.rowLast = p.rowFirst + 15;
            fastDrawPrepared(p, it.v);
        }
    }
    // Claims a tile of `round` and draws it; false when none is left (or the
    // round is over).
    bool claimAndDraw(u64 round) {
        u64 c = mClaim.load(std::memory_order_acquire);
        for (;;) {
            if ((c >> 32) != round) return false;
            if ((c & 0xFFFF) >= ((c >> 16) & 0xFFFF)) return false;
            if (mClaim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
        }
        const u32 n = static_cast<u32>((c >> 16) & 0xFFFF);
        drawTile(*mItems, *mTiles, mTiles->order[static_cast<u32>(c & 0xFFFF)]);
        if (mDone.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
            // The drawing thread may be asleep: wake it under the lock it checks under.
            std::lock_guard<std::mutex> lock(mMutex);
            mDoneWait.notify_one();
        }
        return true;
    }
    void work() {
        u64 seen = 0;
        for (;;) {
            auto fresh = [&] { return (mClaim.load(std::memory_order_acquire) >> 32) != seen; };
            if (!spinUntil(fresh)) {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [&] { return mStop || fresh(); });
                if (mStop) return;
            }
            seen = mClaim.load(std::memory_order_acquire) >> 32;
            while (claimAndDraw(seen)) {
            }
        }
    }

    u32 mThreads;
    std::vector<std::thread> mWorkers;
    std::mutex mMutex;
    std::condition_variable mWake, mDoneWait;
    // Set before a round is published, read by a thread whose claim of one
    // of its tiles succeeded; the round ends only once every tile is drawn.
    const std::vector<Item>* mItems = nullptr;
    const Tiles* mTiles = nullptr;
    // The round (bits 32-63), its tile count (16-31) and the next tile to
    // claim (0-15).
    std::atomic<u64> mClaim{0};
    std::atomic<u32> mDone{0};
    u32 mDrawnHere = 0;  // tiles of this round the drawing thread drew
    bool mStop = false;
};

// Batches smaller than this many pixels are drawn by the drawing thread:
// waking the others costs more.
constexpr u64 kShareFrom = 16384;

double (*gClock)() = nullptr;
double (*gCpuClock)() = nullptr;
double (*gIdleClock)() = nullptr;

double clockSeconds() {
    if (gClock) return gClock();
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The seconds the cores the process may use have stood idle, all together;
// -1 where unknown (also under a test's own clock without an idle one).
double idleSeconds() {
    if (gIdleClock) return gIdleClock();
    if (gClock) return -1.0;
    return gsUsableIdleSeconds();
}

// The CPU time the drawing thread has had, in seconds. A test's own clock
// without a CPU clock of its own gives the thread every second of it.
double cpuSeconds() {
    if (gCpuClock) return gCpuClock();
    if (gClock) return gClock();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How primitives are drawn while the GS measures its threads (any thread
// count the program gives is the most it may use): in runs of kRun
// primitives, each run all queued for the threads or all drawn at once by
// the drawing thread alone (as on one thread, without the queue's cost),
// timed from its first primitive to the next run's first, what it queued
// drawn. That time holds all the threads cost, also outside the batches
// (waking the others, the cores they take from the drawing thread on a busy
// machine). Runs are measured in pairs, a shared run and an alone one back
// to back, so that both see the same load. A pair finds sharing faster only
// where it is clearly faster on the clock and in the drawing thread's own
// CPU time: sharing pays only by taking work off the drawing thread. The
// runs start sharing once two pairs in a row found it faster (a pair that
// does is followed by another at once) and share while most of the last
// pairs do. On a core it shares with others the clock alone misleads: a
// thread that sleeps while it waits for the others is let ahead of them when
// it wakes, and pays that back in the runs after, so a shared run beside an
// alone one looks faster than sharing is. Pairs come further apart while
// they agree with the choice (a shared run that does not pay costs time),
// nearer when one disagrees, and close again when the choice turns: a
// machine that gets busy goes back to one thread, one that gets quiet to
// the threads. A run drawn alone on a core the drawing thread no longer has
// to itself (its CPU time well short of the clock's, where the run alone
// before had its core) is measured again at once, the pairs before it
// forgotten: that is when the others may help, and the gaps may by then
// have grown long. Drawing alone on a core it has to itself while no core
// the process may use stood idle since the last pair, it measures nothing: the
// others would only take cores from it or from what keeps them busy, and
// waking them may cost the drawing thread its core.
struct Choice {
    static constexpr u32 kRun = 4096;
    static constexpr u32 kPairs = 3;          // pairs the choice looks at
    static constexpr u32 kFirstGap = 4;       // runs between the first pairs
    static constexpr u32 kLongestGap = 128;   // and at most, once they agree
    static constexpr double kSharedMargin = 1.1;
    // A thread with less CPU time than this share of the clock's has lost
    // its core to others for part of the run.
    static constexpr double kStarved = 0.75;
    // The share of a core's time that counts as idle over a window.
    static constexpr double kIdle = 0.1;
    bool measured = false;
    bool starvedBefore = false;  // the last run drawn alone found its core shared
    double runCpuStart = 0;
    double windowStart = 0, idleAtStart = -1;  // since the last pair (or check)
    // The last pairs' times shared over alone (the larger of the clock's and
    // the drawing thread's CPU time's), a ring.
    double ratio[kPairs] = {};
    u32 pairs = 0;
    double sharedSeconds = 0, sharedCpu = 0;  // the pair's shared run, once timed
    // The first run is drawn alone, to see whether any core stands idle.
    enum ePhase { kPairShared, kPairAlone, kChosen } phase = kChosen;
    bool shares = false;   // the choice: the runs between the pairs share
    bool sharing = false;  // how the run draws
    bool started = false;  // a run has begun
    u32 sinceCheck = 0, gap = 1;
    double runStart = 0;
    // Whether the runs share after the last pair: while they share, as long
    // as most of the last pairs found sharing clearly faster (a pair the
    // load disturbed does not decide); while they draw alone, once the last
    // two in a row did (a shared run that does not pay costs time, and one
    // disturbed pair must not start them).
    bool decide(bool now) const {
        const u32 n = pairs < kPairs ? pairs : kPairs;
        auto faster = [&](u32 back) { return ratio[(pairs - 1 - back) % kPairs] * kSharedMargin < 1.0; };
        if (!now) return n >= 2 && faster(0) && faster(1);
        u32 count = 0;
        for (u32 i = 0; i < n; i++) count += faster(i) ? 1 : 0;
        return count * 2 > n;
    }
    // Whether a core the process may use stood idle since the window began
    // (true where unknown); a new window begins.
    bool idleSince(double now) {
        const double idle = idleSeconds();
        const bool was = idleAtStart < 0 || idle < 0 || idle - idleAtStart > kIdle * (now - windowStart);
        windowStart = now;
        idleAtStart = idle;
        return was;
    }
    // Starts the next run of kRun primitives (ending the one before, if
    // any); true when it shares.
    bool turn() {
        // A shared run ends with its primitives drawn.
        if (started && sharing) finishDraws();
        const double now = clockSeconds(), cpuNow = cpuSeconds();
        if (!started) {
            idleSince(now);  // the first run's window
        } else {
            const double seconds = now - runStart;
            const bool starved = cpuNow - runCpuStart < kStarved * seconds;
            if (phase == kPairShared) {
                sharedSeconds = seconds;
                sharedCpu = cpuNow - runCpuStart;
                phase = kPairAlone;
            } else if (phase == kPairAlone) {
                const bool before = shares;
                const double cpu = cpuNow - runCpuStart;
                const double r = std::max(seconds > 0 ? sharedSeconds / seconds : 1.0, cpu > 0 ? sharedCpu / cpu : 1.0);
                ratio[pairs % kPairs] = r;
                pairs++;
                const bool faster = r * kSharedMargin < 1.0;
                shares = decide(before);
                // A pair that turns the choice starts the gaps again; one
                // the load disturbed brings the next pair nearer; one that
                // finds sharing faster while the runs draw alone is tried
                // again at once.
                if (pairs == 1 || shares != before || (faster && !shares))
                    gap = kFirstGap;
                else
                    gap = faster == before ? std::min(gap * 2, kLongestGap) : std::max(gap / 4, kFirstGap);
                phase = faster && !shares ? kPairShared : kChosen;
                sinceCheck = 0;
                starvedBefore = starved;
                idleSince(now);
            } else {
                const bool lostCore = !sharing && starved && !starvedBefore;
                if (!sharing) starvedBefore = starved;
                if (lostCore) {
                    pairs = 0;  // they measured a core it had to itself
                    phase = kPairShared;
                } else if (++sinceCheck >= gap) {
                    // Alone on its own core with every core busy: nothing to
                    // measure; the next look at the cores comes later
                    // (each costs a read of the system's figures).
                    if (sharing || starved || idleSince(now)) {
                        phase = kPairShared;
                    } else {
                        sinceCheck = 0;
                        gap = std::min(gap * 2, kLongestGap);
                    }
                }
            }
        }
        sharing = phase == kPairShared || (phase == kChosen && shares);
        (sharing ? gStats.sharedRuns : gStats.aloneRuns)++;
        started = true;
        runStart = now;
        runCpuStart = cpuNow;
        return sharing;
    }
};

struct Bands {
    // The threads; measured ones start with the first run that shares, so
    // that a drawing thread that never shares never has them about.
    std::unique_ptr<Pool> pool;
    u32 threads = 1;  // the most the GS may use
    Batch batch;
    Tiles tiles;
    Choice choice;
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
    Pool& pool = *b.pool;
    const bool share = q.work >= kShareFrom;
    if (share) {
        gStats.sharedBatches++;
        b.tiles.sort(q.items);
        pool.run(q.items, b.tiles);
    } else {
        Pool::drawAll(q.items);
    }
    q.items.clear();
    q.states.clear();
    q.writes = PageSet{};
    q.reads = PageSet{};
    q.work = 0;
    q.copiedFrom = nullptr;
}

u32 gBandsRunLeft = 0;
bool gBandsShare = false;

bool bandsNextRun() {
    Bands& b = B();
    // Without threads, or with threads always used, the runs never end.
    gBandsRunLeft = ~0u;
    gBandsShare = b.threads > 1 && !b.choice.measured;
    if (b.threads < 2 || !b.choice.measured) return gBandsShare;
    gBandsShare = b.choice.turn();
    gBandsRunLeft = Choice::kRun - 1;  // this primitive is its first
    if (gBandsShare && !b.pool) b.pool = std::make_unique<Pool>(b.threads);
    // A run drawn alone: what the last one queued is drawn first.
    if (!gBandsShare) finishDraws();
    return gBandsShare;
}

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
    const u32 n = (d.prim & 7) == 6 ? 2 : 3;
    s32 x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (u32 i = 0; i < n; i++) {
        it.v[i] = v[i];
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    // The rows and pixels it may cover, inside the scissor (which bandSafe
    // keeps below 2048); none when it lies outside.
    const s32 rx0 = std::max(x0 >> 4, d.scx0), rx1 = std::min((x1 + 15) >> 4, d.scx1);
    const s32 ry0 = std::max(y0 >> 4, d.scy0), ry1 = std::min((y1 + 15) >> 4, d.scy1);
    if (rx0 > rx1 || ry0 > ry1) {
        it.stripe0 = 1;
        it.stripe1 = 0;  // meets no band
    } else {
        it.stripe0 = static_cast<u32>(ry0) >> 4;
        it.stripe1 = static_cast<u32>(ry1) >> 4;
        const u64 box = u64(rx1 - rx0 + 1) * u64(ry1 - ry0 + 1);
        q.work += n == 2 ? box : box / 2;
    }
    q.items.push_back(it);
    gDrawsQueued = true;
    // A long stream with no point where memory is looked at still draws now and then.
    if (q.items.size() >= 4096) drawQueued();
    return true;
}

void setDrawBands(u32 threads, bool measured) {
    Bands& b = B();
    finishDraws();
    // Measured threads are the most the GS may use: never more than the
    // cores the process may run on (the others could only wait for a core).
    if (measured) threads = std::min(threads, gsUsableCores());
    b.choice = Choice{};
    b.choice.measured = measured;
    gBandsRunLeft = 0;  // the next primitive starts a run
    b.threads = threads;
    const u32 now = b.pool ? b.pool->threads() : 1;
    if (threads == now) return;
    b.pool.reset();
    if (threads > 1 && !measured) b.pool = std::make_unique<Pool>(threads);
}

}  // namespace host::gsi

namespace host {
void gsSetThreads(u32 threads) { gsi::setDrawBands(threads < 1 ? 1 : (threads > 16 ? 16 : threads), false); }
void gsSetThreadsAuto(u32 most) { gsi::setDrawBands(most < 1 ? 1 : (most > 16 ? 16 : most), true); }
GsThreadStats gsThreadStats() {
    gsi::Bands& b = gsi::B();
    GsThreadStats s = gsi::gStats;
    s.threads = b.threads;
    s.measured = b.choice.measured;
    return s;
}
void gsSetThreadClock(double (*clock)()) { gsi::gClock = clock; }
void gsSetThreadCpuClock(double (*clock)()) { gsi::gCpuClock = clock; }
void gsSetThreadIdleClock(double (*clock)()) { gsi::gIdleClock = clock; }
}  // namespace host
