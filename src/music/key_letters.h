// The letters of the note keys as a US keyboard prints them: what the key map
// shows where the layout's own characters cannot be had.
#pragma once

// Letter printed on the note key with this index on a US keyboard: the rows
// Q..P, A..L, Z..M, left to right, top row first. '?' outside 0..25.
char noteKeyLetter(int keyIndex);
