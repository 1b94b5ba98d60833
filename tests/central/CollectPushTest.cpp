// kestrovane-collect and the central database: a push after a download over a pty, a push killed
// with SIGKILL and run again, and the exit statuses of a refused address and a missing server.
#include "CentralTestSupport.h"
#include "archive/RecordArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/e2e/SimProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pgtest::Cluster;

struct CollectRun {
    int status = -1; // the exit status; -1 when killed
    std::string log; // standard error
};

// The collector with these arguments; killed with SIGKILL as soon as its log holds killAt.
CollectRun collect(const std::vector<std::string>& args, const std::string& killAt = {}) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 2);
        close(out[0]);
        std::vector<char*> argv{const_cast<char*>(KV_COLLECT_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KV_COLLECT_PATH, argv.data());
        _exit(127);
    }
    close(out[1]);
    CollectRun run;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        run.log.append(buf, static_cast<size_t>(n));
        if (!killAt.empty() && run.log.find(killAt) != std::string::npos) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class CollectPush : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CLUSTER();
        db = Cluster::get().freshDatabase();
        ASSERT_TRUE(Cluster::get().why().empty()) << Cluster::get().why();
        url = Cluster::get().pusherUrl(db);
    }
    long centralRecords() const {
        return Cluster::get().server().count(db, "SELECT count(*) FROM kestrovane.record");
    }

    e2e::TempFolder folder;
    std::string db, url;
};

TEST_F(CollectPush, ADownloadIsPushedAfterItsFileIsWritten) {
    e2e::SimProcess sim(R"({"seed": 5, "modem": {"port": 6, "channel": 20}, "loggers": [
        {"name": "D4071530001", "channel": 20, "sensors": [1, 2, 3], "period": 1, "measuring": false,
         "replyDelayMs": 0, "packetGapMs": 0, "generate": {"count": 120}}]})",
                        6);
    ASSERT_TRUE(sim.waitForLink()) << sim.errors();
    const std::string group = folder.path() + "/group.cfg";
    std::ofstream(group, std::ios::binary) << "Channel 20\r\nD4071530001\r\n";
    const CollectRun run = collect({group, "-o", folder.path() + "/g.orx", "--port", "6", "--port-device",
                                    sim.pattern(), "--days", "60", "--block-size", "4096", "--archive",
                                    folder.path() + "/a.sqlite", "--central", url});
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("central: 120 records sent (120 new to the database), none waiting"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(centralRecords(), 120);
}

TEST_F(CollectPush, APushKilledMidwayIsFinishedByTheNextWithEveryRecordOnce) {
    const std::string path = folder.path() + "/a.sqlite";
    {
        RecordArchive a;
        ASSERT_TRUE(a.open(path));
        for (int h = 0; h < 60000; h += 40)
            ASSERT_EQ(store(a, testBlock("D01", 16, h, 40)).added, 40);
    }
    const CollectRun killed = collect({"--central", url, "--push-only", "--archive", path}, "records sent, ");
    ASSERT_EQ(killed.status, -1) << killed.log;

    CentralArchive central;
    ASSERT_TRUE(central.open(url, CentralArchive::Mode::ReadOnly)) << central.errorText();
    RecordArchive a;
    ASSERT_TRUE(a.open(path));
    int64_t mark = 0, waiting = 0;
    ASSERT_TRUE(a.pushedUpTo(central.databaseId(), mark) && a.recordsAfter(mark, waiting));
    EXPECT_GT(waiting, 0);
    EXPECT_LT(waiting, 60000);

    const CollectRun rest = collect({"--central", url, "--push-only", "--archive", path});
    EXPECT_EQ(rest.status, 0) << rest.log;
    EXPECT_NE(rest.log.find("central: " + std::to_string(waiting) + " records sent"), std::string::npos)
        << rest.log;
    EXPECT_EQ(centralRecords(), 60000);
}

TEST_F(CollectPush, APasswordInTheAddressIsAWrongCommandLineAndAMissingServerIsStatus9) {
    const CollectRun password =
        collect({"--central", "postgresql://kestrovane_push:secret@localhost/kestrovane", "--push-only"});
    EXPECT_EQ(password.status, 2);
    EXPECT_NE(password.log.find("~/.pgpass"), std::string::npos) << password.log;

    const CollectRun away = collect({"--central", "host=" + folder.path() + " dbname=kestrovane",
                                     "--push-only", "--archive", folder.path() + "/a.sqlite"});
    EXPECT_EQ(away.status, 9);
    EXPECT_NE(away.log.find("недоступен"), std::string::npos) << away.log;
}

} // namespace
