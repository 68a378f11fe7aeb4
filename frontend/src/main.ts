import './first-screen.css';
import { bootConsole } from './foundation/boot';

bootConsole();
