// Where this build keeps what the tests start and copy: its own folder (the
// program), the demo disc it made and the fixtures' cache. Written by the
// build into a source of its own, so that the tests' sources read the same in
// every build.
#pragma once

extern const char kTestBinaryDir[];
extern const char kTestDemoDisc[];
extern const char kTestFixtureCacheDir[];
