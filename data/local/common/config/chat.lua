-- The chat settings the shared chat system reads at its start.
-- Frequency[k + 1]: the shortest time in seconds between two announcements
-- of media id k; a negative value switches the id off.
Frequency = {
    [1] = 0,
    [2] = 30,
    [3] = -1,
}
