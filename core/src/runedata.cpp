// runedata
