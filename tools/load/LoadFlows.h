#pragma once

#include "LoadRun.h"

#include <random>
#include <stop_token>

namespace kav::load {

// One simulated user: its own session as a demo user, in a closed loop of
// the client's own statements (the windows' calls, their transaction
// boundaries) until `stop`.
class Client
{
public:
    Client(int number, bool reader, const Options &options, const Pools &pools, Log &log,
           Liveness &liveness, Clock::time_point runStart);
    void run(std::stop_token stop);

private:
    struct Op;
    Kind pickKind();
    void runOne(Kind kind);
    void search(Op &op);
    void numberFind(Op &op);
    void listChange(Op &op, qint64 listId);
    void lockFlag(Op &op);
    void attribute(Op &op);
    void number(Op &op);
    void move(Op &op, qint64 item, qint64 target, bool isPlace);
    void moveObject(Op &op);
    void movePlace(Op &op);
    void upload(Op &op);
    void merge(Op &op);
    void label(Op &op);
    void readerWrite(Op &op);

    int m_number;
    bool m_reader;
    const Options &m_options;
    const Pools &m_pools;
    Log &m_log;
    Liveness &m_liveness;
    Clock::time_point m_runStart;
    std::mt19937_64 m_random;
    int m_counter = 0;
    std::vector<qint64> m_myIds;                  // this client's share of the objects for lists
    std::map<qint64, std::vector<qint64>> m_mine; // per list: ids this client believes are in
    std::vector<qint64> m_made;                   // objects this client's merges made
    struct Session;
    std::shared_ptr<Session> m_session;
};

} // namespace kav::load
