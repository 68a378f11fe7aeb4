import '@testing-library/jest-dom/vitest';
import { afterEach } from 'vitest';
import { resetPageState } from '../src/data/state';
import { stubMatchMedia } from './matchMedia';

// jsdom has no media queries; the frame asks for the window width and the colour preference.
stubMatchMedia();

// Every test starts from a freshly loaded page's state.
afterEach(() => resetPageState());
