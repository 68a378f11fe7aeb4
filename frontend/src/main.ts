import './app.css';
import { bootConsole } from './foundation/boot';

bootConsole();
