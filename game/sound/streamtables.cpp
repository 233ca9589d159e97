// Written by tools/gen_stream_tables.py: the streamed effect tracks (a disc
// path and the choice bits) and the dialogue members of the stream archives.
#include "sound/streams.h"

// Holds the constant lists that turn a track number into a file: full disc paths for sound
// effects, archive member names for dialogue. The array index is the track number in both lists,
// so inserting, removing or sorting rows renumbers every track after the change. A null name marks
// a number with no track and keeps the later ones in place; code that indexes the lists has to
// test for it. The header must stay included: its extern declarations give these const arrays
// external linkage, which a const object at namespace scope would otherwise lack.
const StreamTrackName kSoundEffectTrackNames[kNumSoundEffectTracks] = {
    {"\\VORUNDL\\STREAMS\\DIESQUAK.VAG", 1},  // 0
    {"\\VORUNDL\\STREAMS\\CNTSQUAK.VAG", 1},  // 1
    {"\\VORUNDL\\STREAMS\\EVILLAFF.VAG", 1},  // 2
    {"\\VORUNDL\\STREAMS\\VOCALS\\MISC\\VUDHELTH.VAG", 1},  // 3
    {"\\VORUNDL\\STREAMS\\VOCALS\\MISC\\VUDPOWER.VAG", 1},  // 4
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_244_1.VAG", 7},  // 5
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_244_1.VAG", 7},  // 6
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_244_1.VAG", 7},  // 7
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_0\\F1_244_1.VAG", 7},  // 8
    {"\\VORUNDL\\STREAMS\\VOCALS\\SUN1_0\\US_244_1.VAG", 3},  // 9
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_245_1.VAG", 7},  // 10
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_245_1.VAG", 7},  // 11
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_245_1.VAG", 7},  // 12
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_0\\F1_245_1.VAG", 7},  // 13
    {"\\VORUNDL\\STREAMS\\VOCALS\\SUN1_0\\US_245_1.VAG", 3},  // 14
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_246_1.VAG", 7},  // 15
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_246_1.VAG", 7},  // 16
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_246_1.VAG", 7},  // 17
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_246_1.VAG", 7},  // 18
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_246_1.VAG", 7},  // 19
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_247_1.VAG", 7},  // 20
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_247_1.VAG", 7},  // 21
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_247_1.VAG", 7},  // 22
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_247_1.VAG", 7},  // 23
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_247_1.VAG", 7},  // 24
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_248_1.VAG", 7},  // 25
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_248_1.VAG", 7},  // 26
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_248_1.VAG", 7},  // 27
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_248_1.VAG", 7},  // 28
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_248_1.VAG", 7},  // 29
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_249_1.VAG", 7},  // 30
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_249_1.VAG", 7},  // 31
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_249_1.VAG", 7},  // 32
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_249_1.VAG", 7},  // 33
    {"\\VORUNDL\\STREAMS\\VOCALS\\SUN1_0\\US_249_1.VAG", 3},  // 34
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_1.VAG", 7},  // 35
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_252_1.VAG", 7},  // 36
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_252_1.VAG", 7},  // 37
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_1.VAG", 7},  // 38
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_1.VAG", 7},  // 39
    {"\\VORUNDL\\STREAMS\\VOCALS\\MISC\\CAST1_1.VAG", 3},  // 40
    {"\\VORUNDL\\STREAMS\\VOCALS\\MISC\\CAST2_1.VAG", 3},  // 41
    {"\\VORUNDL\\STREAMS\\VOCALS\\MISC\\CHANT1_1.VAG", 3},  // 42
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_1.VAG", 56},  // 43
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_0\\M1_252_1.VAG", 56},  // 44
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_0\\L1_252_1.VAG", 56},  // 45
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_1.VAG", 56},  // 46
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_1.VAG", 56},  // 47
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_1\\S1_257_1.VAG", 3},  // 48
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_1\\M1_257_1.VAG", 3},  // 49
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_1\\L1_257_1.VAG", 3},  // 50
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_0\\F1_257_1.VAG", 3},  // 51
    {"\\VORUNDL\\STREAMS\\VOCALS\\SUN1_0\\US_257_1.VAG", 3},  // 52
    {"\\VORUNDL\\STREAMS\\VOCALS\\MUN1_0\\UM_244_1.VAG", 3},  // 53
    {"\\VORUNDL\\STREAMS\\VOCALS\\LUN1_0\\UL_244_1.VAG", 3},  // 54
    {"\\VORUNDL\\STREAMS\\VOCALS\\MUN1_0\\UM_245_1.VAG", 3},  // 55
    {"\\VORUNDL\\STREAMS\\VOCALS\\LUN1_0\\UL_245_1.VAG", 3},  // 56
    {"\\VORUNDL\\STREAMS\\VOCALS\\MUN1_0\\UM_257_1.VAG", 3},  // 57
    {"\\VORUNDL\\STREAMS\\VOCALS\\LUN1_0\\UL_257_1.VAG", 3},  // 58
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_244_1.VAG", 7},  // 59
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_245_1.VAG", 7},  // 60
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_246_1.VAG", 7},  // 61
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_247_1.VAG", 7},  // 62
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_248_1.VAG", 7},  // 63
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_249_1.VAG", 7},  // 64
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_257_1.VAG", 3},  // 65
    {nullptr, 0},  // 66
    {nullptr, 0},  // 67
    {nullptr, 0},  // 68
    {nullptr, 0},  // 69
    {nullptr, 0},  // 70
    {nullptr, 0},  // 71
    {nullptr, 0},  // 72
    {nullptr, 0},  // 73
    {nullptr, 0},  // 74
    {nullptr, 0},  // 75
    {nullptr, 0},  // 76
    {nullptr, 0},  // 77
    {nullptr, 0},  // 78
    {nullptr, 0},  // 79
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_1\\S1_265_1.VAG", 3},  // 80
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_282_1.VAG", 1},  // 81
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_283_1.VAG", 3},  // 82
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_284_1.VAG", 3},  // 83
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_280_1.VAG", 2},  // 84
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_1\\S1_261_1.VAG", 3},  // 85
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_2\\S1_271_1.VAG", 1},  // 86
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_1\\S1_265_1.VAG", 2},  // 87
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_2\\S1_274_1.VAG", 1},  // 88
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_1\\S1_262_1.VAG", 1},  // 89
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_290_1.VAG", 2},  // 90
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_286_1.VAG", 3},  // 91
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_3\\S1_288_1.VAG", 2},  // 92
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_2\\M1_277_1.VAG", 1},  // 93
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_3\\M1_280_1.VAG", 3},  // 94
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_3\\M1_283_1.VAG", 1},  // 95
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_2\\M1_279_1.VAG", 1},  // 96
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_1\\M1_261_1.VAG", 1},  // 97
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_2\\M1_271_1.VAG", 1},  // 98
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_1\\M1_265_1.VAG", 1},  // 99
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_2\\M1_273_1.VAG", 1},  // 100
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_1\\M1_262_1.VAG", 1},  // 101
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_3\\M1_290_1.VAG", 3},  // 102
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_3\\M1_286_1.VAG", 3},  // 103
    {"\\VORUNDL\\STREAMS\\VOCALS\\MED1_4\\M1_291_1.VAG", 2},  // 104
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_2\\L1_277_1.VAG", 1},  // 105
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_2\\L1_279_1.VAG", 1},  // 106
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_280_1.VAG", 1},  // 107
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_283_1.VAG", 2},  // 108
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_284_1.VAG", 2},  // 109
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_1\\L1_264_1.VAG", 1},  // 110
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_1\\L1_267_1.VAG", 1},  // 111
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_2\\L1_271_1.VAG", 2},  // 112
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_2\\L1_273_1.VAG", 2},  // 113
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_2\\L1_275_1.VAG", 1},  // 114
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_286_1.VAG", 1},  // 115
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_287_1.VAG", 1},  // 116
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_288_1.VAG", 1},  // 117
    {"\\VORUNDL\\STREAMS\\VOCALS\\LRG1_3\\L1_290_1.VAG", 2},  // 118
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_1\\F1_277_1.VAG", 1},  // 119
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_1\\F1_279_1.VAG", 1},  // 120
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_280_1.VAG", 1},  // 121
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_283_1.VAG", 2},  // 122
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_284_1.VAG", 2},  // 123
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_0\\F1_264_1.VAG", 1},  // 124
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_0\\F1_267_1.VAG", 1},  // 125
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_1\\F1_271_1.VAG", 2},  // 126
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_1\\F1_273_1.VAG", 2},  // 127
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_1\\F1_275_1.VAG", 1},  // 128
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_286_1.VAG", 1},  // 129
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_287_1.VAG", 1},  // 130
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_288_1.VAG", 1},  // 131
    {"\\VORUNDL\\STREAMS\\VOCALS\\FEM1_2\\F1_290_1.VAG", 2},  // 132
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_265_1.VAG", 3},  // 133
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_282_1.VAG", 1},  // 134
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_283_1.VAG", 3},  // 135
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_284_1.VAG", 3},  // 136
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_280_1.VAG", 2},  // 137
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_261_1.VAG", 3},  // 138
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_271_1.VAG", 1},  // 139
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_265_1.VAG", 2},  // 140
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_274_1.VAG", 1},  // 141
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_0\\S2_262_1.VAG", 1},  // 142
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_2\\S2_290_1.VAG", 2},  // 143
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_1\\S2_286_1.VAG", 3},  // 144
    {"\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_2\\S2_288_1.VAG", 2},  // 145
};

// These names are relative to a stream archive, with no disc path in front, and carry no take
// mask. The number also decides the archive: 0 to 152 lie in the first and 153 to 180 in the
// second, so a name moved across that border would be looked up in the wrong one. Numbers do not
// follow the file names: TRN_145A is track 9 but TRN_145B is track 83. A member may serve two
// tracks, as INC_070 does for 114 and 130. The array size is fixed, so a row left out at the end
// would compile and leave a null there.
const char* const kDialogTrackNames[kNumDialogTracks] = {
    "TRAIN0\\TRN_136.VAG",  // 0
    "TRAIN0\\TRN_137.VAG",  // 1
    "TRAIN0\\TRN_138.VAG",  // 2
    "TRAIN0\\TRN_139.VAG",  // 3
    "TRAIN0\\TRN_140.VAG",  // 4
    "TRAIN0\\TRN_141.VAG",  // 5
    "TRAIN0\\TRN_142.VAG",  // 6
    "TRAIN0\\TRN_143A.VAG",  // 7
    "TRAIN0\\TRN_143B.VAG",  // 8
    "TRAIN0\\TRN_145A.VAG",  // 9
    nullptr,  // 10
    "TRAIN0\\TRN_147A.VAG",  // 11
    "TRAIN0\\TRN_147B.VAG",  // 12
    "TRAIN0\\TRN_148A.VAG",  // 13
    "TRAIN0\\TRN_148B.VAG",  // 14
    "TRAIN0\\TRN_149A.VAG",  // 15
    "TRAIN0\\TRN_149B.VAG",  // 16
    "TRAIN0\\TRN_150A.VAG",  // 17
    "TRAIN0\\TRN_150B.VAG",  // 18
    "TRAIN1\\TRN_151A.VAG",  // 19
    "TRAIN1\\TRN_151B.VAG",  // 20
    nullptr,  // 21
    nullptr,  // 22
    "TRAIN1\\TRN_152A.VAG",  // 23
    "TRAIN1\\TRN_153A.VAG",  // 24
    "TRAIN1\\TRN_153B.VAG",  // 25
    "TRAIN1\\TRN_154A.VAG",  // 26
    "TRAIN1\\TRN_154B.VAG",  // 27
    "TRAIN1\\TRN_155.VAG",  // 28
    "TRAIN1\\TRN_156A.VAG",  // 29
    "TRAIN1\\TRN_156B.VAG",  // 30
    "TRAIN1\\TRN_157.VAG",  // 31
    "TRAIN1\\TRN_158.VAG",  // 32
    "TRAIN1\\TRN_159.VAG",  // 33
    "TRAIN1\\TRN_160.VAG",  // 34
    nullptr,  // 35
    "TRAIN1\\TRN_161.VAG",  // 36
    "TRAIN1\\TRN_162.VAG",  // 37
    "TRAIN1\\TRN_163.VAG",  // 38
    "TRAIN1\\TRN_166.VAG",  // 39
    "TRAIN1\\TRN_167.VAG",  // 40
    "TRAIN1\\TRN_168.VAG",  // 41
    "TRAIN1\\TRN_169.VAG",  // 42
    "TRAIN1\\TRN_170.VAG",  // 43
    "TRAIN2\\TRN_171.VAG",  // 44
    "TRAIN2\\TRN_172.VAG",  // 45
    "TRAIN2\\TRN_173.VAG",  // 46
    "TRAIN2\\TRN_174.VAG",  // 47
    "TRAIN2\\TRN_175.VAG",  // 48
    "TRAIN2\\TRN_176.VAG",  // 49
    "TRAIN2\\TRN_177.VAG",  // 50
    "TRAIN2\\TRN_178.VAG",  // 51
    "TRAIN2\\TRN_179.VAG",  // 52
    nullptr,  // 53
    "TRAIN2\\TRN_180.VAG",  // 54
    "TRAIN2\\TRN_182.VAG",  // 55
    "TRAIN2\\TRN_184.VAG",  // 56
    "TRAIN2\\TRN_185.VAG",  // 57
    nullptr,  // 58
    "TRAIN2\\TRN_186.VAG",  // 59
    "TRAIN2\\TRN_187.VAG",  // 60
    "TRAIN2\\TRN_188.VAG",  // 61
    "TRAIN2\\TRN_190A.VAG",  // 62
    "TRAIN2\\TRN_190B.VAG",  // 63
    "TRAIN3\\TRN_191.VAG",  // 64
    "TRAIN3\\TRN_192.VAG",  // 65
    "TRAIN3\\TRN_193.VAG",  // 66
    "TRAIN3\\TRN_194.VAG",  // 67
    "TRAIN3\\TRN_195.VAG",  // 68
    "TRAIN3\\TRN_196A.VAG",  // 69
    "TRAIN3\\TRN_196B.VAG",  // 70
    "TRAIN3\\TRN_197.VAG",  // 71
    "TRAIN3\\TRN_198.VAG",  // 72
    "TRAIN3\\TRN_199.VAG",  // 73
    "TRAIN3\\TRN_200.VAG",  // 74
    "TRAIN3\\TRN_201A.VAG",  // 75
    "TRAIN3\\TRN_201B.VAG",  // 76
    "TRAIN3\\TRN_202.VAG",  // 77
    "TRAIN3\\TRN_203.VAG",  // 78
    "TRAIN2\\TRN_189A.VAG",  // 79
    "TRAIN2\\TRN_189B.VAG",  // 80
    nullptr,  // 81
    nullptr,  // 82
    "TRAIN0\\TRN_145B.VAG",  // 83
    "TRAIN0\\TRN_146.VAG",  // 84
    "TRAIN0\\TRN_144A.VAG",  // 85
    "TRAIN0\\TRN_144B.VAG",  // 86
    "TRAIN1\\TRN_152B.VAG",  // 87
    "TRAIN1\\TRN_164.VAG",  // 88
    "TRAIN1\\TRN_165.VAG",  // 89
    "TRAIN2\\TRN_181A.VAG",  // 90
    "TRAIN2\\TRN_181B.VAG",  // 91
    "TRAIN2\\TRN_181C.VAG",  // 92
    "TRAIN2\\TRN_181D.VAG",  // 93
    "TRAIN2\\TRN_181E.VAG",  // 94
    "TRAIN2\\TRN_181F.VAG",  // 95
    "TRAIN2\\TRN_183.VAG",  // 96
    "TRAIN3\\TRN_199A.VAG",  // 97
    nullptr,  // 98
    nullptr,  // 99
    nullptr,  // 100
    nullptr,  // 101
    nullptr,  // 102
    nullptr,  // 103
    nullptr,  // 104
    nullptr,  // 105
    nullptr,  // 106
    nullptr,  // 107
    nullptr,  // 108
    nullptr,  // 109
    "INN\\INC_131.VAG",  // 110
    "INN\\INC_132.VAG",  // 111
    "INN\\INC_134.VAG",  // 112
    nullptr,  // 113
    "INN\\INC_070.VAG",  // 114
    "INN\\INC_071.VAG",  // 115
    "INN\\INC_113.VAG",  // 116
    "INN\\INC_114.VAG",  // 117
    "INN\\INC_115.VAG",  // 118
    "INN\\INC_116.VAG",  // 119
    "INN\\INC_060.VAG",  // 120
    "INN\\INC_061.VAG",  // 121
    "INN\\INC_107.VAG",  // 122
    "INN\\INC_108.VAG",  // 123
    "INN\\INC_110.VAG",  // 124
    "INN\\INC_111.VAG",  // 125
    "INN\\INC_112.VAG",  // 126
    nullptr,  // 127
    "INN\\INC_133B.VAG",  // 128
    "INN\\INC_069.VAG",  // 129
    "INN\\INC_070.VAG",  // 130
    "INN\\INC_071.VAG",  // 131
    "INN\\INC_059.VAG",  // 132
    nullptr,  // 133
    "INN\\INC_060.VAG",  // 134
    "INN\\INC_061.VAG",  // 135
    "INN\\INC_062.VAG",  // 136
    "INN\\INC_108.VAG",  // 137
    "INN\\INC_109.VAG",  // 138
    "INN\\INC_110.VAG",  // 139
    "INN\\INC_111.VAG",  // 140
    "INN\\INC_112.VAG",  // 141
    nullptr,  // 142
    nullptr,  // 143
    nullptr,  // 144
    nullptr,  // 145
    nullptr,  // 146
    nullptr,  // 147
    nullptr,  // 148
    nullptr,  // 149
    "INN\\INC_133A.VAG",  // 150
    nullptr,  // 151
    nullptr,  // 152
    "INF\\INF_585.VAG",  // 153
    "INF\\INF_586.VAG",  // 154
    "INF\\INF_588.VAG",  // 155
    "INF\\INF_589.VAG",  // 156
    "INF\\INF_590.VAG",  // 157
    "INF\\INF_591.VAG",  // 158
    "INF\\INF_592.VAG",  // 159
    "INF\\INF_593.VAG",  // 160
    "INF\\INF_594.VAG",  // 161
    "INF\\INF_595.VAG",  // 162
    "INF\\INF_596.VAG",  // 163
    "INF\\INF_599.VAG",  // 164
    "INF\\INF_600.VAG",  // 165
    "INF\\INF_601.VAG",  // 166
    "INF\\INF_602.VAG",  // 167
    nullptr,  // 168
    nullptr,  // 169
    "INF\\INF_01.VAG",  // 170
    "INF\\INF_02.VAG",  // 171
    "INF\\INF_03.VAG",  // 172
    "INF\\INF_04.VAG",  // 173
    "INF\\INF_05.VAG",  // 174
    "INF\\INF_06.VAG",  // 175
    "INF\\INF_07.VAG",  // 176
    "INF\\INF_08.VAG",  // 177
    "INF\\INF_09.VAG",  // 178
    "INF\\INF_10.VAG",  // 179
    "INF\\INF_11.VAG",  // 180
};
