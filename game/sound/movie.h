// The game's full-screen movies: the table of the 53 movies, playing one by
// number with the movie player (at once, or on a later frame after a fade-out
// when requested), and the records of the movies seen and the movie cards
// unlocked. Only movie 13 plays; every other number returns at once.
#pragma once
#include <cstddef>

#include "plt/types.h"

class movMoviePlayer;

enum eMovieExit : s32 {
    kMovieExitUnskippable = 1,
    kMovieExitSkippableOnceSeen = 2,
};

struct mmSettings {
    s32 preserveTextures;
    s32 fadeOut;
    s32 fadeOutFrames;
    s32 fadeIn;
    s32 fadeInFrames;
    s32 exitMode;  // eMovieExit; any other value: always skippable
};
static_assert(sizeof(mmSettings) == 24);
constexpr mmSettings kMmSettingsDefault{0, 0, 60, 0, 60, kMovieExitSkippableOnceSeen};

struct MovieInfo {
    const char* file;  // below the product's folder on the disc
    s16 shownHeight;   // lines of the picture shown; 0 or below: all
    u16 volume;        // 1024 full; 0 means 1024
    u32 flags;         // bit 0 ADPCM audio (else PCM), bit 1 25 frames per second (else 30)
};
static_assert(sizeof(MovieInfo) == 12 && offsetof(MovieInfo, flags) == 8);

constexpr int kMovieCount = 53;
constexpr int kMoviePlayed = 13;  // the one movie the game plays
extern const MovieInfo aMovieInfo[kMovieCount];

class MovieManager {
public:
    void* savedTextureBuffer;
    s32 savedTextureBlock;
    s32 savedTextureWidth;
    s32 savedTexturePages;
    s32 requestedMovie;  // -1: none
    mmSettings requestSettings;
    u8 savedPauseMenuDisabled;

    // Bit n: movie n has been played (kept in the game's saves).
    static u64 movieSeenFlags;

    enum : u32 {
        kTempBufferNeeded = 180608,
        kPageBytes = 8192,
        kChunkPages = 63,
    };

    MovieManager();
    void init();
    void destroy() {}
    void request(int movie, const mmSettings& settings);
    void playIfRequested();
    void play(int movie, const mmSettings& settings);
    void saveTextures(movMoviePlayer* player, int width, int height);
    void restoreTextures(movMoviePlayer* player);
    void setMovieSeen(int movie);
    void clearMovieSeen(int movie);
    bool movieSeen(int movie) const;
    void unlockMovie(int movie);
    void showPreMovieText(int) {}

    // The audio track of the game's language (tracks English, French,
    // German, Italian, Spanish).
    static int audioTrack(int language);
    // The stream's path for the current file system.
    static void moviePath(int movie, char* out, unsigned size);

private:
    // A movie that will not play: the pause menu and the sound as they were.
    void restoreAfterMissingMovie(const mmSettings& settings);
};

extern MovieManager* gMovieManager;
