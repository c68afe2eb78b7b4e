import type { TextEntries } from '../types';

export const cardsTexts: TextEntries = {};
