#pragma once
// How a save of a stored chat meets what is already stored. Several pages may
// hold copies of one chat: a save names the revision its copy was read at,
// and a save from an older copy keeps every message the stored chat has that
// the saver never saw, so no page's save drops what another page stored.
#include <cstdint>

#include "runtime/stored_chat_session.hpp"

namespace ostrel::runtime {

// The revision a stored chat is at: files written before revisions count as 0.
std::uint64_t stored_chat_revision(const StoredChatSession& chat);

// A save is fresh when nothing is stored yet or it names the stored revision;
// a save that names none counts as made from revision 0.
bool is_fresh_chat_save(const StoredChatSession* stored, const StoredChatSession& saved);

// The saved chat with the stored messages it lacks put back after the stored
// message they followed (their progress lists with them). A message both hold
// is the saver's, unless only the stored one is finished (has a
// `completionStatus`): an unfinished copy never replaces a finished answer.
// Title, times and choices are the saver's; `updatedAt` is the later of the two.
StoredChatSession merge_stale_chat_save(const StoredChatSession& stored, StoredChatSession saved);

}  // namespace ostrel::runtime
