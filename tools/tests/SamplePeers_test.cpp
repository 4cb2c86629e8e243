// The sample peers (gwsession, gwbroadcast) run against a real gatehub.exe as a new user
// runs them: with the gateway's key they relay and broadcast; with a key the gateway does
// not have, or a port where no gateway listens, they say so in words.
#include "ChildProcess.h"
#include "GatehubProcess.h"
#include "RelayFixture.h"

namespace {

// A key of the right form that no test gateway holds.
const char kUnknownKey[] = "UNKNOWNKEY2345";

class SamplePeersTest : public RelayFixture {
protected:
    // The program's run with ZORB_BENCH_KEY set to the key; its stdout and stderr together.
    ProgramRun Run(const std::string& key, const std::string& program, int port, const std::string& rest)
    {
        SetEnvironmentVariableA("ZORB_BENCH_KEY", key.c_str());
        ProgramRun run = RunProgram(program + ".exe " + std::to_string(port) + " " + rest, ChildOptions(), 60000);
        SetEnvironmentVariableA("ZORB_BENCH_KEY", NULL);
        return run;
    }
};

struct PeerCase {
    const char* program;
    const char* arguments;
    const char* success;  // what a run with the gateway's key prints
};

// clang-format off
const PeerCase kPeers[] = {
    {"gwsession",   "",                  "session 1: the echo came back unchanged"},
    {"gwbroadcast", "Sales \"hello\" 0", "sent to department Sales"},
};
// clang-format on

TEST_F(SamplePeersTest, WithTheGatewaysKeyTheyRelayAndBroadcast)
{
    for (const PeerCase& peer : kPeers) {
        SCOPED_TRACE(peer.program);
        ProgramRun run = Run(m_key.text, peer.program, m_port, peer.arguments);
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(peer.success)) << run.output;
    }
}

TEST_F(SamplePeersTest, AKeyTheGatewayDoesNotHaveIsNamedAsSuch)
{
    for (const PeerCase& peer : kPeers) {
        SCOPED_TRACE(peer.program);
        ProgramRun run = Run(kUnknownKey, peer.program, m_port, peer.arguments);
        EXPECT_EQ(1u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(": this gateway does not know the key in ZORB_BENCH_KEY ("))
            << run.output;
        EXPECT_EQ(std::string::npos, run.output.find(kUnknownKey)) << "the key itself is never printed";
    }
}

TEST_F(SamplePeersTest, APortWithoutAGatewayIsNamedAsSuch)
{
    int port = FreeLoopbackPort();
    ASSERT_NE(0, port);
    for (const PeerCase& peer : kPeers) {
        SCOPED_TRACE(peer.program);
        ProgramRun run = Run(m_key.text, peer.program, port, peer.arguments);
        EXPECT_EQ(1u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos,
                  run.output.find(": no gateway answers at 127.0.0.1:" + std::to_string(port) + " (connection refused"))
            << run.output;
    }
}

}  // namespace
