/*
 * Feeds ssh's stderr, line by line, to SshMessages and checks what it makes of it: a short failure
 * text, whether the local port was taken, and whether the host key has changed. For a changed key
 * the tests make real keys and a known_hosts file, because the known fingerprint has to be
 * computed from the entry the warning points to. The last test compares the fingerprint functions
 * with ssh-keygen's own output for several kinds of key.
 */
#include "ssh/ssh_messages.h"
#include "tests/support/sshd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sqlpane::ssh {
namespace {

// getline cuts at '\n' only, so a '\r' before it reaches add(). The row with "\r\n" ends relies on
// this: its expected text has no '\r' left.
SshMessages read_lines(const std::string& text) {
    SshMessages messages;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        messages.add(line);
    return messages;
}

// What OpenSSH 9.2 writes on stderr, and what the user should read.
struct Said {
    const char* stderr_text;
    const char* failure;
};

void PrintTo(const Said& said, std::ostream* out) {
    *out << testing::PrintToString(std::string(said.failure));
}

class Failures : public testing::TestWithParam<Said> {};

TEST_P(Failures, SayWhatOpenSshSaidWithoutItsNoise) {
    const SshMessages messages = read_lines(GetParam().stderr_text);
    EXPECT_EQ(messages.failure("db.example.com", "ssh ended without saying why"),
              GetParam().failure);
    // A failed verification alone is not a changed key: the row "Host key verification failed."
    // must give false here as well.
    EXPECT_FALSE(messages.host_key_changed());
}

// Notices about permanently added hosts are left out, and what remains is joined by "; " behind a
// single "ssh: ", which is not doubled when the line already starts with it. With nothing left,
// the fallback text passed to failure() takes the line's place, also behind the prefix.
INSTANTIATE_TEST_SUITE_P(
    OpenSsh, Failures,
    testing::Values(
        Said{"root@127.0.0.1: Permission denied (publickey).\n",
             "ssh: root@127.0.0.1: Permission denied (publickey)."},
        Said{"Warning: Permanently added '[127.0.0.1]:22990' (ED25519) to the list of known "
             "hosts.\r\nroot@127.0.0.1: Permission denied (publickey,password).\r\n",
             "ssh: root@127.0.0.1: Permission denied (publickey,password)."},
        Said{"ssh: connect to host 127.0.0.1 port 1: Connection refused\n",
             "ssh: connect to host 127.0.0.1 port 1: Connection refused"},
        Said{"ssh: Could not resolve hostname nosuch.invalid: Name or service not known\n",
             "ssh: Could not resolve hostname nosuch.invalid: Name or service not known"},
        Said{"Host key verification failed.\n", "ssh: Host key verification failed."},
        // The last three lines that say something, in order.
        Said{"Warning: Permanently added '[127.0.0.1]:22990' (ED25519) to the list of known "
             "hosts.\n"
             "bind [127.0.0.1]:22990: Address already in use\n"
             "channel_setup_fwd_listener_tcpip: cannot listen to port: 22990\n"
             "Could not request local forwarding.\n",
             "ssh: bind [127.0.0.1]:22990: Address already in use; "
             "channel_setup_fwd_listener_tcpip: cannot listen to port: 22990; Could not request "
             "local forwarding."},
        Said{"", "ssh: ssh ended without saying why"},
        Said{"Warning: Permanently added 'db.example.com' (ED25519) to the list of known hosts.\n",
             "ssh: ssh ended without saying why"}));

TEST(SshMessages, KnowWhenTheLocalPortWasTakenAndWhichOne) {
    const SshMessages taken = read_lines("bind [127.0.0.1]:40123: Address already in use\n"
                                         "channel_setup_fwd_listener_tcpip: cannot listen to "
                                         "port: 40123\nCould not request local forwarding.\n");
    EXPECT_TRUE(taken.local_port_taken(40123));
    // 4012 is the beginning of 40123, so a search for the digits without checking where the number
    // ends would wrongly match.
    EXPECT_FALSE(taken.local_port_taken(4012));
    EXPECT_FALSE(
        read_lines("root@127.0.0.1: Permission denied (publickey).\n").local_port_taken(40123));
}

// Sets up a host whose key differs from the recorded one: "known" is the key in known_hosts,
// "offered" the one the warning quotes, and "other" belongs to an unrelated entry.
class ChangedHostKey : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = test::make_folder("messages");
        test::make_key(folder_ + "/known");
        test::make_key(folder_ + "/offered");
        test::make_key(folder_ + "/other");
        std::ifstream known(folder_ + "/known.pub"), other(folder_ + "/other.pub");
        std::string known_key, other_key;
        // A .pub file is one line of type, blob and comment, so with a host name put before it, it
        // serves as a known_hosts entry. The stream written below is a temporary and closes at the
        // end of its statement, so the file is complete before a test reads it.
        std::getline(known, known_key);
        std::getline(other, other_key);
        // The offending entry is the second line; the first is another host's.
        std::ofstream(folder_ + "/known_hosts")
            << "elsewhere.example " << other_key << "\n[127.0.0.1]:22990 " << known_key << "\n";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // ssh's warning as OpenSSH 9.2 prints it, for the keys made above.
    std::string warning() const {
        // The offered fingerprint stands in the text itself, followed by a full stop that is not
        // part of it. The known one is not there at all: only the path and the line, ":2", say
        // where its key can be read.
        return "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
               "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
               "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
               "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
               "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\n"
               "It is also possible that a host key has just been changed.\n"
               "The fingerprint for the ED25519 key sent by the remote host is\n" +
               test::fingerprint_of(folder_ + "/offered.pub") +
               ".\n"
               "Please contact your system administrator.\n"
               "Add correct host key in " +
               folder_ +
               "/known_hosts to get rid of this message.\n"
               "Offending ED25519 key in " +
               folder_ +
               "/known_hosts:2\n"
               "  remove with:\n"
               "  ssh-keygen -f \"" +
               folder_ +
               "/known_hosts\" -R \"[127.0.0.1]:22990\"\n"
               "Host key for [127.0.0.1]:22990 has changed and you have requested strict "
               "checking.\n"
               "Host key verification failed.\n";
    }

    // Set in SetUp; warning() builds its paths from it, so the text matches the files on disk.
    std::string folder_;
};

TEST_F(ChangedHostKey, IsRefusedNamingBothFingerprints) {
    const SshMessages messages = read_lines(warning());
    ASSERT_TRUE(messages.host_key_changed());
    EXPECT_EQ(messages.failure("127.0.0.1", ""),
              "ssh: the host key of [127.0.0.1]:22990 has changed: known " +
                  test::fingerprint_of(folder_ + "/known.pub") + ", offered " +
                  test::fingerprint_of(folder_ + "/offered.pub") + "; nothing was connected");
}

// Feeds the warning one line at a time and stops as soon as the refusal counts as complete. That
// must happen at "Host key for", the line before the last: stopping earlier would leave the
// message without the known key or the host's name.
TEST_F(ChangedHostKey, EndsSshOnlyOnceBothKeysAreNamed) {
    SshMessages messages;
    std::istringstream in(warning());
    std::string line;
    bool offending_seen = false;
    while (std::getline(in, line)) {
        messages.add(line);
        if (line.starts_with("Offending"))
            offending_seen = true;
        if (messages.host_key_refusal_complete())
            break;
    }
    // The loop also ends when the lines run out, so the state is checked again here.
    EXPECT_TRUE(messages.host_key_refusal_complete());
    EXPECT_TRUE(offending_seen);
    EXPECT_TRUE(line.starts_with("Host key for")) << line;
}

// The fingerprint ssh-keygen -l prints, for keys of each kind (and so blobs
// of different lengths, across SHA-256's block boundaries).
TEST(KeyFingerprint, MatchesSshKeygenForEveryKind) {
    const std::string folder = test::make_folder("fingerprints");
    for (const char* kind : {"ed25519", "ecdsa", "rsa"}) {
        const std::string key = folder + "/" + kind;
        // -q and the empty passphrase keep ssh-keygen from asking anything, so it can run
        // unattended.
        test::shell_output(std::string("ssh-keygen -q -N '' -t ") + kind + " -f " + key);
        std::ifstream in(key + ".pub");
        // The first two fields of the public key file; the comment after them is not read.
        std::string type, blob;
        in >> type >> blob;
        const std::string expected = test::fingerprint_of(key + ".pub");
        // Without this, a failing ssh-keygen could give an empty text, which would equal the empty
        // result of a failing key_fingerprint and let the test pass.
        ASSERT_TRUE(expected.starts_with("SHA256:")) << kind;
        EXPECT_EQ(key_fingerprint(blob), expected) << kind;
        // The marker in front moves the blob from the third field to the fourth, so the reader
        // must allow for it. Opening the file anew empties it, so it holds one line in each round.
        std::ofstream(folder + "/known_hosts")
            << "@cert-authority *.example " << type << " " << blob << " comment\n";
        // Lines are counted from 1, as in ssh's "known_hosts:2".
        EXPECT_EQ(known_hosts_fingerprint(folder + "/known_hosts", 1), expected) << kind;
    }
    // Text that is no base64, and a line past the end of the file, give an empty string rather
    // than a fingerprint.
    EXPECT_EQ(key_fingerprint("not base64!"), "");
    EXPECT_EQ(known_hosts_fingerprint(folder + "/known_hosts", 2), "");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace sqlpane::ssh
