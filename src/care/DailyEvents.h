#pragma once

#include <QString>

#include <optional>

class AnswerValue;
struct GameSession;

// The once-a-day offers and the service task's reward. Each call keeps its answer in EventAnswer:
// they are started from handlers that are still reading Answer.

// Started at the end of the basic information, with the init object's "result" (on the UI thread in
// the worker's construction, on the worker's thread when a new game day opens the start page): the
// landlady's question, the milk, the daily cards (highest position first) and task 1000, with a
// TimeAction pause after each of the first three kinds.
void startDailyEvents(GameSession& session, const AnswerValue& result);
// The game day whose events a start page's "result" shows: the Beijing day of the server's time
// ("time", Unix seconds) when the page names one; without it, `today` when the page offers an event,
// and none known when it offers nothing (a day whose events are all done, or have not begun). Read
// leniently: a member of another type counts as absent.
std::optional<qint64> startPageEventsDay(const AnswerValue& result, qint64 today);
// The most cards the start turns, whatever the page names (it turns this many, highest first).
inline constexpr int MaxDailyCards = 20;

void GetTaskBonus(GameSession& session, int tid);
void GetHireInfo(GameSession& session);
void AddHireMoney(GameSession& session, const QString& id);
void GetMilk(GameSession& session);
void Fanpai(GameSession& session, int position);
