import './first-screen.css';
import { bootConsole } from './app/boot';

bootConsole();
