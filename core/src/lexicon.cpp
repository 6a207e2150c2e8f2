// lexicon
